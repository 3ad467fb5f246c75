// Java through the real scip-java and Maven, through the official SDK client
// over `dravik mcp`: a small Maven project of two packages (an interface and
// its implementation in one, their use in the other, a test class under
// src/test/) answers definitions by every spelling, references with tests
// ranked last, callers by method and the type hierarchy; a clinic with a
// Maven and a Gradle build side by side indexes through Maven and answers
// its owner's callers, references and supertypes; a store answers the
// callers of each constructor apart, calls in enum constants' bodies by
// their methods, direct type neighbours first, and fields without SCIP. A
// commit that changes no Java input takes the kept index without running
// the build; a Java change runs it; a build that fails on a meaning keeps
// what the compiler resolved and names the error, one that cannot parse
// degrades SCIP with the compiler's own error and a remedy, and the work
// tree stays as it was; a build that fails on warnings gets SCIP for a
// release the JDK calls obsolete; answers that touch the files of a module
// that did not build, or may miss their uses, say so with the build's error,
// and so do those of the next commit's snapshot, which carries that build's
// rows while its own SCIP data is not there.
// The store's POM writes a compiler argument over two lines.
//
// Run by CTest with DRAVIK_BIN, NODE_PATH (the SDK) and the indexers on PATH;
// Maven fetches the build's plugins into ~/.m2 (of HOME) on the first run.
"use strict";

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = require("@modelcontextprotocol/sdk/client/stdio.js");
const { DRAVIK, answer, commitTree, dravikEnv } = require("../node/support.js");

// --- fixtures --------------------------------------------------------------------

const POM = `<project xmlns="http://maven.apache.org/POM/4.0.0">
  <modelVersion>4.0.0</modelVersion>
  <groupId>com.example</groupId>
  <artifactId>shapes</artifactId>
  <version>1.0</version>
  <properties>
    <maven.compiler.release>17</maven.compiler.release>
    <project.build.sourceEncoding>UTF-8</project.build.sourceEncoding>
  </properties>
  <build>
    <plugins>
      <plugin>
        <groupId>org.apache.maven.plugins</groupId>
        <artifactId>maven-compiler-plugin</artifactId>
        <version>3.13.0</version>
      </plugin>
    </plugins>
  </build>
</project>
`;

const SHAPE = "src/main/java/com/example/shapes/Shape.java";
const SQUARE = "src/main/java/com/example/shapes/Square.java";
const REPORT = "src/main/java/com/example/app/Report.java";
const REPORT_TEST = "src/test/java/com/example/app/ReportTest.java";

const SHAPES = {
  "pom.xml": POM,
  "README.md": "Shapes\n",
  [SHAPE]: [
    "package com.example.shapes;",
    "",
    "public interface Shape {",
    "  double area();", // 4
    "}",
    "",
  ].join("\n"),
  [SQUARE]: [
    "package com.example.shapes;",
    "",
    "public class Square implements Shape {", // 3
    "  private final double side;",
    "",
    "  public Square(double side) {", // 6
    "    this.side = side;",
    "  }",
    "",
    "  @Override",
    "  public double area() {", // 11
    "    return side * side;",
    "  }",
    "",
    "  public static class Builder {", // 15
    "    public Square build() {", // 16
    "      return new Square(1);", // 17: the constructor called
    "    }",
    "  }",
    "}",
    "",
  ].join("\n"),
  [REPORT]: [
    "package com.example.app;",
    "",
    "import com.example.shapes.Shape;",
    "import com.example.shapes.Square;",
    "",
    "public class Report {",
    "  public double total(Shape[] shapes) {", // 7
    "    double sum = 0;",
    "    for (Shape shape : shapes) {",
    "      sum += shape.area();", // 10: through the interface
    "    }",
    "    return sum;",
    "  }",
    "",
    "  public double unitArea() {", // 15
    "    return new Square.Builder().build().area();", // 16: across packages
    "  }",
    "}",
    "",
  ].join("\n"),
  [REPORT_TEST]: [
    "package com.example.app;",
    "",
    "import com.example.shapes.Square;",
    "",
    "public class ReportTest {",
    "  public void checksUnitArea() {", // 6
    "    if (new Report().unitArea() != 1) throw new AssertionError();", // 7
    "    if (new Square(2).area() != 4) throw new AssertionError();", // 8
    "  }",
    "}",
    "",
  ].join("\n"),
};

// A clinic shaped like the usual sample application: a Maven and a Gradle
// build side by side at the root, entities in one package (BaseEntity ←
// Person ← Owner), a controller in another that adds a pet to an owner, and
// a test under src/test/java. Plain Java: Maven needs what the shapes build
// fetched already.
const BASE_ENTITY = "src/main/java/com/example/clinic/model/BaseEntity.java";
const PERSON = "src/main/java/com/example/clinic/model/Person.java";
const OWNER = "src/main/java/com/example/clinic/owner/Owner.java";
const PET = "src/main/java/com/example/clinic/owner/Pet.java";
const PET_CONTROLLER = "src/main/java/com/example/clinic/owner/PetController.java";
const OWNER_TEST = "src/test/java/com/example/clinic/owner/OwnerTest.java";

const CLINIC = {
  "pom.xml": POM.replace("<artifactId>shapes</artifactId>", "<artifactId>clinic</artifactId>"),
  "build.gradle": "plugins {\n  id 'java'\n}\n\ngroup = 'com.example'\n",
  [BASE_ENTITY]: [
    "package com.example.clinic.model;",
    "",
    "public class BaseEntity {", // 3
    "  private Integer id;",
    "",
    "  public boolean isNew() {",
    "    return id == null;",
    "  }",
    "}",
    "",
  ].join("\n"),
  [PERSON]: [
    "package com.example.clinic.model;",
    "",
    "public class Person extends BaseEntity {", // 3
    "  private String lastName;",
    "}",
    "",
  ].join("\n"),
  [PET]: [
    "package com.example.clinic.owner;",
    "",
    "import com.example.clinic.model.BaseEntity;",
    "",
    "public class Pet extends BaseEntity {", // 5
    "  private String name;",
    "",
    "  public Pet() {", // 8
    "  }",
    "",
    "  public Pet(String name) {", // 11
    "    this.name = name;",
    "  }",
    "}",
    "",
  ].join("\n"),
  [OWNER]: [
    "package com.example.clinic.owner;",
    "",
    "import com.example.clinic.model.Person;",
    "import java.util.ArrayList;",
    "import java.util.List;",
    "",
    "public class Owner extends Person {", // 7
    "  private final List<Pet> pets = new ArrayList<>();",
    "",
    "  public void addPet(Pet pet) {", // 10
    "    if (pet.isNew()) {",
    "      pets.add(pet);",
    "    }",
    "  }",
    "",
    "  public List<Pet> getPets() {",
    "    return pets;",
    "  }",
    "}",
    "",
  ].join("\n"),
  [PET_CONTROLLER]: [
    "package com.example.clinic.owner;",
    "",
    "public class PetController {",
    "  public String initCreationForm(Owner owner) {", // 4
    "    Pet pet = new Pet();", // 5
    "    owner.addPet(pet);", // 6
    "    return \"pets/createOrUpdatePetForm\";",
    "  }",
    "",
    "  public String processCreationForm(Owner owner, Pet pet) {", // 10
    "    owner.addPet(pet);", // 11
    "    return \"redirect:/owners/\" + owner.getPets().size();",
    "  }",
    "}",
    "",
  ].join("\n"),
  [OWNER_TEST]: [
    "package com.example.clinic.owner;",
    "",
    "public class OwnerTest {",
    "  public void addsNewPets() {", // 4
    "    Owner owner = new Owner();",
    "    owner.addPet(new Pet(\"Leo\"));", // 6
    "    if (owner.getPets().size() != 1) throw new AssertionError();",
    "  }",
    "}",
    "",
  ].join("\n"),
};

// A store of shelves: a class with two constructors called apart, an enum
// whose constants' bodies implement its method, a three-level class chain
// and a record. Plain Java: Maven needs what the shapes build fetched. Its
// POM passes the compiler an argument written over two lines, which the
// forked compiler scip-java runs would take as two.
const SHELF = "src/main/java/com/example/store/Shelf.java";
const MODE = "src/main/java/com/example/store/Mode.java";
const STORE = "src/main/java/com/example/store/Store.java";
const CHAIN = "src/main/java/com/example/store/Chain.java";

const SHELVES = {
  "pom.xml": POM.replace("<artifactId>shapes</artifactId>", "<artifactId>store</artifactId>")
    .replace("<version>3.13.0</version>\n", `<version>3.13.0</version>
        <configuration>
          <compilerArgs>
            <arg>-Astore.shelves=wide
              tall</arg>
          </compilerArgs>
        </configuration>
`),
  [SHELF]: [
    "package com.example.store;",
    "",
    "public class Shelf {", // 3
    "  public static final Shelf EMPTY = new Shelf(0);", // 4
    "  private final int capacity;", // 5
    "",
    "  public Shelf() {", // 7
    "    capacity = 8;",
    "  }",
    "",
    "  public Shelf(int capacity) {", // 11
    "    this.capacity = capacity;",
    "  }",
    "",
    "  public int capacity() {", // 15
    "    return capacity;",
    "  }",
    "}",
    "",
  ].join("\n"),
  [MODE]: [
    "package com.example.store;",
    "",
    "public enum Mode {", // 3
    "  OPEN {", // 4
    "    int limit(Shelf shelf) {", // 5
    "      return shelf.capacity();", // 6
    "    }",
    "  },",
    "  CLOSED {", // 9
    "    int limit(Shelf shelf) {", // 10
    "      return shelf.capacity() - 1;", // 11
    "    }",
    "  };",
    "",
    "  abstract int limit(Shelf shelf);", // 15
    "}",
    "",
  ].join("\n"),
  [STORE]: [
    "package com.example.store;",
    "",
    "public class Store {",
    "  public Shelf small() {", // 4
    "    return new Shelf();", // 5
    "  }",
    "",
    "  public Shelf sized(int n) {", // 8
    "    return new Shelf(n);", // 9
    "  }",
    "",
    "  public Shelf spare() {", // 12
    "    return new Shelf();", // 13
    "  }",
    "",
    "  public int room() {", // 16
    "    return Shelf.EMPTY.capacity();", // 17
    "  }",
    "",
    "  public int room(int extra) {", // 20: an overload
    "    return room() + extra;", // 21
    "  }",
    "}",
    "",
  ].join("\n"),
  [CHAIN]: [
    "package com.example.store;",
    "",
    "class Base {}", // 3
    "class Middle extends Base {}", // 4
    "class Leaf extends Middle implements Comparable<Leaf> {", // 5
    "  public int compareTo(Leaf other) { return 0; }",
    "}",
    "record Slot(int row, String label) {}", // 8
    "",
  ].join("\n"),
};

// A build of three modules: core compiles, app (which uses core) cannot be
// parsed, web (which uses app) is skipped.
const COUNTER = "core/src/main/java/com/example/core/Counter.java";
const TALLY = "app/src/main/java/com/example/app/Tally.java";
const PAGE = "web/src/main/java/com/example/web/Page.java";
const modulePom = (name, uses) => `<project xmlns="http://maven.apache.org/POM/4.0.0">
  <modelVersion>4.0.0</modelVersion>
  <parent><groupId>com.example</groupId><artifactId>modules</artifactId><version>1.0</version></parent>
  <artifactId>${name}</artifactId>
  <dependencies>${uses ? `<dependency><groupId>com.example</groupId><artifactId>${uses}</artifactId><version>1.0</version></dependency>` : ""}</dependencies>
</project>
`;
const MODULES = {
  "pom.xml": POM.replace("<artifactId>shapes</artifactId>", `<artifactId>modules</artifactId>
  <packaging>pom</packaging>
  <modules><module>core</module><module>app</module><module>web</module></modules>`),
  "core/pom.xml": modulePom("core"),
  "app/pom.xml": modulePom("app", "core"),
  "web/pom.xml": modulePom("web", "app"),
  [COUNTER]: [
    "package com.example.core;",
    "",
    "public class Counter {",
    "  private int count;",
    "",
    "  public void add(int n) {", // 6
    "    count += n;",
    "  }",
    "}",
    "",
  ].join("\n"),
  [TALLY]: [
    "package com.example.app;",
    "",
    "import com.example.core.Counter;",
    "",
    "public class Tally {", // 5
    "  public void sum(int[] values) {", // 6
    "    Counter counter = new Counter();",
    "    for (int v : values) counter.add(v)", // 8: no ';'
    "  }",
    "}",
    "",
  ].join("\n"),
  [PAGE]: [
    "package com.example.web;",
    "",
    "import com.example.app.Tally;",
    "",
    "public class Page extends Tally {}", // 5
    "",
  ].join("\n"),
};

// --- helpers -----------------------------------------------------------------------

function git(cwd, ...args) {
  childProcess.execFileSync("git", ["-c", "user.name=test", "-c", "user.email=test@example.com", ...args],
    { cwd, stdio: "pipe" });
}

// `dravik index <repo> --scip --no-semantic` in `env`: its standard error.
function index(env, repo) {
  const run = childProcess.spawnSync(DRAVIK, ["index", repo, "--scip", "--no-semantic"],
    { env, encoding: "utf8" });
  assert.equal(run.status, 0, run.stderr);
  return run.stderr;
}

// The status of `repo` as getIndexStatus gives it.
const status = (client, repo) => answer(client, "getIndexStatus", { repo });

// "<name> <path>:<line>" of each definition found for `symbol`.
async function definitions(client, repo, symbol) {
  const found = await answer(client, "goToDefinition", { repo, symbol });
  return found.definitions.map((d) => `${found.name} ${found.source} ${d.path}:${d.line}`);
}

// "<name> <kind>: <site lines>" of each incoming caller of `symbol`.
async function callers(client, repo, symbol) {
  const calls = await answer(client, "callHierarchy", { repo, symbol, direction: "incoming" });
  return calls.incoming.map((c) => `${c.name} ${c.kind}: ${c.sites.map((s) => s.line).join(",")}`);
}

// --- the tests -----------------------------------------------------------------------

describe("Java answers through scip-java and Maven", () => {
  let scratch;
  let env;
  let client;
  let shapes;
  let firstRun;
  let clinicRun;
  let storeRun;

  before(async () => {
    assert.ok(DRAVIK, "DRAVIK_BIN names the program under test");
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), "dravik-java-"));
    env = await dravikEnv(scratch);
    shapes = path.join(scratch, "repos", "shapes");
    commitTree(shapes, SHAPES);
    firstRun = index(env, shapes);
    const clinic = path.join(scratch, "repos", "clinic");
    commitTree(clinic, CLINIC);
    clinicRun = index(env, clinic);
    const store = path.join(scratch, "repos", "store");
    commitTree(store, SHELVES);
    storeRun = index(env, store);
    client = new Client({ name: "dravik-test", version: "1.0.0" });
    await client.connect(new StdioClientTransport({ command: DRAVIK, args: ["mcp"], env, stderr: "inherit" }));
  });

  after(async () => {
    await client?.close();
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  });

  test("the build runs in the run's scratch: SCIP covers every Java file, the work tree stays clean", async () => {
    const state = await status(client, "shapes");
    assert.equal(state.scipState, "available", firstRun);
    assert.match(firstRun, /^note: shapes: scip-java indexed through the Maven build$/m);
    assert.equal(state.tools.findReferences, "scip");
    assert.ok(!fs.existsSync(path.join(shapes, "target")), "no target/ in the work tree");
    const porcelain = childProcess.execFileSync("git", ["status", "--porcelain", "--ignored"],
      { cwd: shapes, encoding: "utf8" });
    assert.equal(porcelain, "");
  });

  test("definitions by package path, class path, nested class and constructor", async () => {
    for (const [symbol, expected] of [
      ["com.example.shapes.Square.area", [`area scip ${SQUARE}:11`]],
      ["Square.area", [`area scip ${SQUARE}:11`]],
      ["Shape", [`Shape scip ${SHAPE}:3`]],
      ["Square.Builder", [`Builder scip ${SQUARE}:15`]],
      ["Square.Builder.build", [`build scip ${SQUARE}:16`]],
      ["com.example.app.Report.unitArea", [`unitArea scip ${REPORT}:15`]],
      // The constructor by the class's name twice: its declaration.
      ["Square.Square", [`Square syntax ${SQUARE}:6`]],
    ]) {
      assert.deepEqual(await definitions(client, "shapes", symbol), expected, symbol);
    }
  });

  test("references cross packages, tests ranked after main code", async () => {
    const found = await answer(client, "findReferences", { repo: "shapes", symbol: "Report.unitArea" });
    assert.deepEqual(found.references.map((r) => `${r.path}:${r.line}`),
      [`${REPORT}:15`, `${REPORT_TEST}:7`]);
    // A class's uses include the calls of its constructors (`new Square(…)`).
    const squares = await answer(client, "findReferences", { repo: "shapes", symbol: "com.example.shapes.Square" });
    const places = squares.references.map((r) => `${r.path}:${r.line}`);
    for (const place of [`${REPORT}:4`, `${SQUARE}:17`, `${REPORT_TEST}:8`]) {
      assert.ok(places.includes(place), `${place} in ${JSON.stringify(places)}`);
    }
  });

  test("callers are the methods around the calls, never the file", async () => {
    for (const [symbol, expected] of [
      ["Report.unitArea", ["checksUnitArea METHOD: 7"]],
      ["Square.Builder.build", ["unitArea METHOD: 16"]],
    ]) {
      assert.deepEqual(await callers(client, "shapes", symbol), expected, symbol);
    }
    // The callers of a class are those of its constructors; its import and
    // its use as a type are no calls.
    assert.deepEqual(await callers(client, "shapes", "Square"),
      ["build METHOD: 17", "checksUnitArea METHOD: 8"]);
    const area = await callers(client, "shapes", "Square.area");
    assert.ok(area.includes("unitArea METHOD: 16"), JSON.stringify(area));
    assert.equal(area.at(-1), "checksUnitArea METHOD: 8", "the test caller comes last");
    assert.ok(area.every((caller) => !caller.includes("NAMESPACE")), JSON.stringify(area));
  });

  test("the type hierarchy joins the implementation to its interface", async () => {
    const square = await answer(client, "typeHierarchy", { repo: "shapes", symbol: "Square" });
    assert.deepEqual(square.supertypes.map((t) => t.name), ["Shape"], JSON.stringify(square));
    const shape = await answer(client, "typeHierarchy", { repo: "shapes", symbol: "Shape" });
    assert.deepEqual(shape.subtypes.map((t) => t.name), ["Square"], JSON.stringify(shape));
    // The interface's method is implemented, never implementing.
    for (const [symbol, supertypes, subtypes] of [
      ["Shape.area", [], ["com.example.shapes.Square.area"]],
      ["Square.area", ["com.example.shapes.Shape.area"], []],
    ]) {
      const found = await answer(client, "typeHierarchy", { repo: "shapes", symbol });
      assert.deepEqual([found.supertypes.map((t) => t.qualifiedName), found.subtypes.map((t) => t.qualifiedName)],
        [supertypes, subtypes], JSON.stringify(found));
    }
  });

  test("a repository with both a Maven and a Gradle build indexes through Maven and says so", async () => {
    assert.match(clinicRun,
      /note: clinic: the repository has both a Maven and a Gradle build — SCIP indexes through Maven \(pom\.xml at the root\)/);
    assert.match(clinicRun, /SCIP: java 6 of 6 files/);
    assert.equal((await status(client, "clinic")).scipState, "available", clinicRun);
  });

  test("the clinic's owner: callers by method, every place with its method, the supertypes", async () => {
    for (const symbol of ["Owner.addPet", "com.example.clinic.owner.Owner.addPet"]) {
      assert.deepEqual(await callers(client, "clinic", symbol),
        ["initCreationForm METHOD: 6", "processCreationForm METHOD: 11", "addsNewPets METHOD: 6"], symbol);
    }
    const addPet = await answer(client, "findReferences", { repo: "clinic", symbol: "Owner.addPet" });
    assert.deepEqual(addPet.references.map((r) => `${r.path}:${r.line} ${r.enclosing}`), [
      `${OWNER}:10 com.example.clinic.owner.Owner`,
      `${PET_CONTROLLER}:6 com.example.clinic.owner.PetController.initCreationForm`,
      `${PET_CONTROLLER}:11 com.example.clinic.owner.PetController.processCreationForm`,
      `${OWNER_TEST}:6 com.example.clinic.owner.OwnerTest.addsNewPets`,
    ]);
    const owner = await answer(client, "typeHierarchy", { repo: "clinic", symbol: "Owner", depth: 2 });
    // The direct supertype first, its own at the next level, though the
    // indexer lists every ancestor.
    assert.deepEqual(owner.supertypes.map((t) => t.qualifiedName),
      ["com.example.clinic.model.Person"], JSON.stringify(owner));
    assert.deepEqual(owner.supertypes[0].supertypes.map((t) => t.qualifiedName),
      ["com.example.clinic.model.BaseEntity"], JSON.stringify(owner));
    // Owner declares no constructor: the one the compiler supplies is no other match.
    assert.equal(owner.otherMatches, undefined, JSON.stringify(owner.otherMatches));
  });

  test("a class's references: its declaration, then uses in the code, tests last; its constructors' declarations are no uses", async () => {
    // Pet declares two constructors; `new Pet()` and `new Pet("Leo")` call them.
    const pet = await answer(client, "findReferences", { repo: "clinic", symbol: "Pet" });
    assert.deepEqual(pet.references.map((r) => `${r.path}:${r.line}${r.isDefinition ? " definition" : ""}`), [
      `${PET}:5 definition`,
      `${OWNER}:8`, `${OWNER}:10`, `${OWNER}:16`,
      `${PET_CONTROLLER}:5`, `${PET_CONTROLLER}:5`, `${PET_CONTROLLER}:10`,
      `${OWNER_TEST}:6`,
    ]);
  });

  test("a constructor's callers and references are its own, not its overloads'", async () => {
    assert.equal((await status(client, "store")).scipState, "available", storeRun);
    assert.match(storeRun, /note: store: the indexing build passes the compiler arguments written over several lines in pom\.xml on one line each/);
    // By the place of each constructor's name.
    for (const [line, expected] of [
      [7, ["small METHOD: 5", "spare METHOD: 13"]],
      [11, ["EMPTY TERM: 4", "sized METHOD: 9"]],
    ]) {
      const calls = await answer(client, "callHierarchy",
        { repo: "store", path: SHELF, line, character: 9, direction: "incoming" });
      const found = calls.incoming.map((c) => `${c.name} ${c.kind}: ${c.sites.map((s) => s.line).join(",")}`);
      assert.deepEqual(found, expected, `Shelf constructor at line ${line}: ${JSON.stringify(calls)}`);
      const uses = await answer(client, "findReferences", { repo: "store", path: SHELF, line, character: 9 });
      const places = uses.references.filter((r) => !r.isDefinition).map((r) => `${r.path}:${r.line}`);
      assert.deepEqual(places, line === 7 ? [`${STORE}:5`, `${STORE}:13`] : [`${SHELF}:4`, `${STORE}:9`],
        JSON.stringify(uses));
    }
    // The class stands with all of them; a field initialised with one calls it.
    assert.deepEqual((await callers(client, "store", "Shelf")).sort(),
      ["EMPTY TERM: 4", "sized METHOD: 9", "small METHOD: 5", "spare METHOD: 13"]);
    // A method asked by name answers for one of its overloads and says so; by its place, for that one.
    const room = await answer(client, "callHierarchy", { repo: "store", symbol: "Store.room", direction: "incoming" });
    assert.match(room.overloadNote,
      /^'com\.example\.store\.Store\.room' names 2 overloads: this answer is about the one at src\/main\/java\/com\/example\/store\/Store\.java:(16|20) alone, and the others are in otherMatches/);
    assert.deepEqual(room.otherMatches.map((m) => m.line), [room.line === 16 ? 20 : 16], JSON.stringify(room));
    const placed = await answer(client, "findReferences", { repo: "store", path: STORE, line: 16, character: 13 });
    assert.deepEqual(placed.references.filter((r) => !r.isDefinition).map((r) => r.line), [21], JSON.stringify(placed));
    assert.equal(placed.overloadNote, undefined);
  });

  test("a call in an enum constant's body belongs to the method around it", async () => {
    const found = await callers(client, "store", "Shelf.capacity");
    for (const caller of ["limit METHOD: 6", "limit METHOD: 11", "room METHOD: 17"]) {
      assert.ok(found.includes(caller), `${caller} in ${JSON.stringify(found)}`);
    }
    assert.ok(found.every((caller) => !caller.startsWith("Mode ")), JSON.stringify(found));
  });

  test("the type hierarchy gives direct neighbours first, ancestors deeper", async () => {
    const leaf = await answer(client, "typeHierarchy", { repo: "store", symbol: "Leaf", depth: 3 });
    assert.deepEqual(leaf.supertypes.map((t) => t.name).sort(), ["Comparable", "Middle"], JSON.stringify(leaf));
    const middle = leaf.supertypes.find((t) => t.name === "Middle");
    assert.deepEqual(middle.supertypes.map((t) => t.name), ["Base"], JSON.stringify(leaf));
    const base = await answer(client, "typeHierarchy", { repo: "store", symbol: "Base", direction: "subtypes", depth: 2 });
    assert.deepEqual(base.subtypes.map((t) => t.name), ["Middle"], JSON.stringify(base));
    assert.deepEqual(base.subtypes[0].subtypes.map((t) => t.name), ["Leaf"], JSON.stringify(base));
    // A type of the JDK: its subtypes are the repository's, its supertypes not known here.
    const comparable = await answer(client, "typeHierarchy", { repo: "store", symbol: "Comparable" });
    assert.deepEqual([comparable.supertypes, comparable.subtypes.map((t) => t.name).sort()], [[], ["Leaf", "Mode"]],
      JSON.stringify(comparable));
    assert.match(comparable.note, /^defined outside this repository, and the index records no supertypes of it/);
    // A method's are the methods it overrides; one that overrides none says why it lists nothing.
    const compare = await answer(client, "typeHierarchy", { repo: "store", symbol: "Leaf.compareTo" });
    assert.deepEqual(compare.supertypes.map((t) => t.qualifiedName), ["java.lang.Comparable.compareTo"], JSON.stringify(compare));
    assert.equal(compare.note, undefined);
    const small = await answer(client, "typeHierarchy", { repo: "store", symbol: "Store.small" });
    assert.deepEqual([small.supertypes, small.subtypes], [[], []], JSON.stringify(small));
    assert.equal(small.note, "a method's type hierarchy is the methods it overrides or implements and those that " +
      "override it, and the index records none for this one — callHierarchy gives its callers and callees");
  });

  test("fields, enum constants and record components are declarations without SCIP too", async () => {
    const unbuilt = path.join(scratch, "repos", "unbuilt");
    commitTree(unbuilt, SHELVES);
    const run = childProcess.spawnSync(DRAVIK, ["index", unbuilt, "--no-scip", "--no-semantic"],
      { env, encoding: "utf8" });
    assert.equal(run.status, 0, run.stderr);
    for (const [symbol, expected] of [
      ["Shelf.EMPTY", `EMPTY ${SHELF}:4`],
      ["Mode.OPEN", `OPEN ${MODE}:4`],
      ["Slot.label", `label ${CHAIN}:8`],
    ]) {
      const found = await answer(client, "goToDefinition", { repo: "unbuilt", symbol });
      assert.deepEqual(found.definitions.map((d) => `${found.name} ${d.path}:${d.line}`), [expected],
        `${symbol}: ${JSON.stringify(found)}`);
    }
  });

  test("a commit without Java changes runs no build; a Java change runs it", async () => {
    // A JVM that cannot start: any build run now fails.
    const broken = { ...env, MAVEN_OPTS: "-XX:+NoSuchOptionAnywhere" };
    fs.writeFileSync(path.join(shapes, "README.md"), "Shapes and their areas\n");
    git(shapes, "commit", "-qam", "docs");
    const kept = index(broken, shapes);
    // The broken JVM would fail any build: the previous SCIP tables stand, and nothing is said of a run.
    assert.doesNotMatch(kept, /note: .*scip/);
    assert.equal((await status(client, "shapes")).scipState, "available", kept);
    assert.deepEqual(await callers(client, "shapes", "Report.unitArea"), ["checksUnitArea METHOD: 7"]);

    // A resource the build would copy: SCIP follows the commit, takes the
    // index of the last build and says so once, without saying a build runs.
    fs.mkdirSync(path.join(shapes, "src/main/resources"), { recursive: true });
    fs.writeFileSync(path.join(shapes, "src/main/resources/shapes.properties"), "unit=cm\n");
    git(shapes, "add", "-A");
    git(shapes, "commit", "-qm", "resource");
    const reused = index(broken, shapes);
    assert.equal((await status(client, "shapes")).scipState, "available", reused);
    assert.doesNotMatch(reused, /running scip-java|Maven build/);
    assert.equal(reused.match(/from scip-java's last run, as none of its inputs changed/g)?.length, 1, reused);

    fs.appendFileSync(path.join(shapes, REPORT), "// changed\n");
    git(shapes, "commit", "-qam", "java");
    const rebuilt = index(broken, shapes);
    assert.equal((await status(client, "shapes")).scipState, "failed", rebuilt);
  });

  test("a build that fails keeps what the compiler resolved and names its error; one that cannot parse degrades SCIP", async () => {
    // A method that does not exist: the other files and the rest of this
    // one are resolved, the error is named.
    const unresolved = path.join(scratch, "repos", "unresolved");
    commitTree(unresolved, {
      ...SHAPES,
      [REPORT]: SHAPES[REPORT].replace("shape.area()", "shape.perimeter()"),
    });
    const kept = index(env, unresolved);
    assert.equal((await status(client, "unresolved")).scipState, "available", kept);
    assert.match(kept,
      /note: unresolved: the Maven build failed \(src\/main\/java\/com\/example\/app\/Report\.java:\[10,\d+\] (error: )?cannot find symbol\) — SCIP indexes the \d+ Java files the compiler got through/);
    assert.deepEqual(await callers(client, "unresolved", "Square.Builder.build"), ["unitArea METHOD: 16"]);
    assert.ok(!fs.existsSync(path.join(unresolved, "target")), "no target/ in the work tree");

    // A file the compiler cannot parse: nothing is compiled.
    const broken = path.join(scratch, "repos", "broken");
    commitTree(broken, {
      ...SHAPES,
      [REPORT]: SHAPES[REPORT].replace("sum += shape.area();", "sum += shape.area()"),
    });
    const stderr = index(env, broken);
    assert.equal((await status(client, "broken")).scipState, "failed");
    assert.match(stderr,
      /Maven build failed: src\/main\/java\/com\/example\/app\/Report\.java:\[10,\d+\] (error: )?';' expected — .*dravik reindex broken/);
    assert.ok(!fs.existsSync(path.join(broken, "target")), "no target/ in the work tree");
    // Definitions still come from the syntax layer.
    assert.deepEqual(await definitions(client, "broken", "Report.total"), [`total syntax ${REPORT}:7`]);
  });

  test("a build that fails on warnings, for a release the JDK calls obsolete, gets SCIP", async () => {
    // The POM silences that warning with -Xlint, which scip-java's javac wrapper drops.
    const legacy = path.join(scratch, "repos", "legacy");
    commitTree(legacy, {
      "pom.xml": POM.replace("<artifactId>shapes</artifactId>", "<artifactId>legacy</artifactId>")
        .replace("<maven.compiler.release>17</maven.compiler.release>", "<maven.compiler.release>7</maven.compiler.release>")
        .replace("<version>3.13.0</version>\n", `<version>3.13.0</version>
        <configuration>
          <failOnWarning>true</failOnWarning>
          <compilerArgs><arg>-Xlint:all,-options</arg></compilerArgs>
        </configuration>
`),
      [SHAPE]: "package com.example.shapes;\n\npublic interface Shape {\n  double area();\n}\n",
    });
    const run = index(env, legacy);
    assert.equal((await status(client, "legacy")).scipState, "available", run);
    assert.deepEqual(await definitions(client, "legacy", "Shape.area"), [`area scip ${SHAPE}:4`]);
  });

  test("a module that did not build: answers that touch its files or may miss their uses say so", async () => {
    const modules = path.join(scratch, "repos", "modules");
    commitTree(modules, MODULES);
    const run = index(env, modules);
    assert.equal((await status(client, "modules")).scipState, "available", run);
    assert.match(run, /SCIP indexes the 1 Java files the compiler got through, .*; not built: app, web/);
    const failure = /SCIP covers only what the last Java build compiled — the Maven build failed \(app\/src\/main\/java\/com\/example\/app\/Tally\.java:\[8,\d+\] (error: )?';' expected\); not built: app, web/;
    // The caller of Counter.add is in app: the empty answer says why.
    const calls = await answer(client, "callHierarchy", { repo: "modules", symbol: "Counter.add", direction: "incoming" });
    assert.deepEqual(calls.incoming, []);
    assert.deepEqual(calls.unbuiltFiles, [TALLY, PAGE]);
    assert.match(calls.unbuiltNote, failure);
    assert.match(calls.unbuiltNote, /uses, calls and type relations in the 2 Java files not compiled/);
    // Answers about a file not compiled name it.
    for (const [tool, args] of [
      ["goToDefinition", { symbol: "Tally.sum" }],
      ["callHierarchy", { symbol: "Tally.sum", direction: "incoming" }],
      ["typeHierarchy", { symbol: "Page" }],
    ]) {
      const found = await answer(client, tool, { repo: "modules", ...args });
      assert.ok(found.unbuiltFiles.includes(args.symbol === "Page" ? PAGE : TALLY), `${tool}: ${JSON.stringify(found)}`);
      assert.match(found.unbuiltNote, failure);
      assert.match(found.unbuiltNote, /The files in unbuiltFiles were not compiled/);
    }
    const refused = await client.callTool({ name: "findReferences", arguments: { repo: "modules", symbol: "Tally" } });
    assert.equal(refused.isError, true);
    assert.match(refused.content[0].text, /known only from the syntax baseline, which records no uses \(the last Java build did not compile its file: the Maven build failed/);
    // A definition in core, which built, is told nothing.
    const counted = await answer(client, "goToDefinition", { repo: "modules", symbol: "Counter.add" });
    assert.equal(counted.source, "scip");
    assert.equal(counted.unbuiltNote, undefined);
  });

  test("the next commit's snapshot, on the rows of the build before, names the files it did not compile", async () => {
    const modules = path.join(scratch, "repos", "modules-next");
    commitTree(modules, MODULES);
    index(env, modules);
    // A commit that removes web's file and adds one to core, whose build
    // then fails to start: the snapshot keeps the rows it carried.
    const EXTRA = "core/src/main/java/com/example/core/Extra.java";
    fs.rmSync(path.join(modules, PAGE));
    fs.writeFileSync(path.join(modules, EXTRA), "package com.example.core;\n\npublic class Extra {}\n");
    git(modules, "add", "-A");
    git(modules, "commit", "-qm", "next");
    const run = index({ ...env, MAVEN_OPTS: "-XX:+NoSuchOptionAnywhere" }, modules);
    assert.equal((await status(client, "modules-next")).scipState, "failed", run);
    const calls = await answer(client, "callHierarchy", { repo: "modules-next", symbol: "Counter.add", direction: "incoming" });
    assert.equal(calls.source, "scip");
    assert.deepEqual(calls.incoming, []);
    assert.deepEqual(calls.unbuiltFiles, [TALLY]);
    assert.match(calls.unbuiltNote, /the Maven build failed \(app\/src\/main\/java\/com\/example\/app\/Tally\.java:\[8,\d+\] (error: )?';' expected\)/);
    assert.match(calls.unbuiltNote, /uses, calls and type relations in the Java file not compiled/);
    // The added file waits for SCIP; it is no file the last build left out.
    assert.deepEqual(calls.preciseDataPending, [EXTRA]);
  });
});
