// The reference for constructor callers: the JDK's own compiler resolves
// every `new X(…)`, `this(…)` and `super(…)` of the sources given and
// prints, per call, the constructor's declaration and the call's place:
//
//   <declaration path>:<line>:<column> <call path>:<line>
//
// (lines 1-based, the column of the constructor's name 0-based; only
// constructors declared in the sources). Run with the java launcher's
// source-file mode:
//
//   java ConstructorCalls.java ROOT [CLASSPATH] < list-of-java-files
//
// Files the compiler cannot attribute still count where their calls resolve.
import com.sun.source.tree.*;
import com.sun.source.util.*;
import java.io.*;
import java.nio.file.*;
import java.util.*;
import javax.lang.model.element.*;
import javax.tools.*;

public class ConstructorCalls {
  public static void main(String[] args) throws IOException {
    Path root = Paths.get(args[0]).toAbsolutePath();
    List<File> files = new ArrayList<>();
    BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
    for (String line; (line = in.readLine()) != null; ) {
      if (!line.isBlank()) files.add(root.resolve(line.strip()).toFile());
    }
    JavaCompiler compiler = ToolProvider.getSystemJavaCompiler();
    StandardJavaFileManager fileManager = compiler.getStandardFileManager(null, null, null);
    List<String> options = new ArrayList<>(List.of("-proc:none", "-Xlint:none", "-nowarn"));
    if (args.length > 1 && !args[1].isEmpty()) options.addAll(List.of("-classpath", args[1]));
    JavacTask task = (JavacTask) compiler.getTask(new StringWriter(), fileManager, d -> {}, options,
        null, fileManager.getJavaFileObjectsFromFiles(files));
    Iterable<? extends CompilationUnitTree> units = task.parse();
    task.analyze();
    Trees trees = Trees.instance(task);
    // Where each constructor of the sources is declared.
    Map<Element, String> declared = new HashMap<>();
    for (CompilationUnitTree unit : units) {
      new TreePathScanner<Void, Void>() {
        @Override
        public Void visitMethod(MethodTree method, Void unused) {
          Element element = trees.getElement(getCurrentPath());
          if (element != null && element.getKind() == ElementKind.CONSTRUCTOR) {
            long start = trees.getSourcePositions().getStartPosition(unit, method);
            long end = trees.getSourcePositions().getEndPosition(unit, method);
            // The name's place: the first occurrence of the class name from
            // the start of the declaration (after its modifiers).
            String source;
            try {
              source = unit.getSourceFile().getCharContent(true).toString();
            } catch (IOException e) {
              throw new UncheckedIOException(e);
            }
            String name = element.getEnclosingElement().getSimpleName().toString();
            long at = source.indexOf(name + "(", (int) Math.max(0, start));
            // A constructor the compiler supplies has no text of its own.
            if (at < 0 || end < 0 || at > end) return super.visitMethod(method, unused);
            LineMap lines = unit.getLineMap();
            declared.put(element, relative(root, unit) + ":" + lines.getLineNumber(at) + ":"
                + (lines.getColumnNumber(at) - 1));
          }
          return super.visitMethod(method, unused);
        }
      }.scan(unit, null);
    }
    for (CompilationUnitTree unit : units) {
      new TreePathScanner<Void, Void>() {
        void call(Tree tree) {
          Element element = trees.getElement(getCurrentPath());
          String declaration = element == null ? null : declared.get(element);
          if (declaration == null) return;
          long start = trees.getSourcePositions().getStartPosition(unit, tree);
          System.out.println(declaration + " " + relative(root, unit) + ":"
              + unit.getLineMap().getLineNumber(start));
        }

        @Override
        public Void visitNewClass(NewClassTree tree, Void unused) {
          call(tree);
          return super.visitNewClass(tree, unused);
        }

        @Override
        public Void visitMethodInvocation(MethodInvocationTree tree, Void unused) {
          String callee = tree.getMethodSelect().toString();
          if (callee.equals("this") || callee.equals("super")) {
            // The compiler adds `super()` to a constructor that calls none:
            // a call only where the source says so.
            long start = trees.getSourcePositions().getStartPosition(unit, tree);
            try {
              if (unit.getSourceFile().getCharContent(true).toString().startsWith(callee, (int) start)) {
                call(tree);
              }
            } catch (IOException e) {
              throw new UncheckedIOException(e);
            }
          }
          return super.visitMethodInvocation(tree, unused);
        }
      }.scan(unit, null);
    }
  }

  static String relative(Path root, CompilationUnitTree unit) {
    return root.relativize(Paths.get(unit.getSourceFile().toUri())).toString();
  }
}
