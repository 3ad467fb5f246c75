#!/usr/bin/env bash
# Installs the SCIP indexer for Java and Kotlin from Maven Central:
#
#   $DRAVIK_DEPS_DIR/scip-java-<v>/lib/*.jar   the indexer with its dependencies
#   $DRAVIK_DEPS_DIR/maven/repository          the Maven local repository they came
#                                              through (kept, so later runs resolve offline)
#   $PREFIX/lib/scip-java                      a link to those jars, which the indexer's
#                                              confinement lets it read
#   $PREFIX/bin/scip-java                      a launcher running them on the JDK
#   $DRAVIK_DEPS_DIR/apache-maven-<v>          Apache Maven from Maven Central, checked
#                                              against its pinned SHA-512
#   $PREFIX/lib/maven                          a link to it: the Maven dravik puts first
#                                              on scip-java's PATH (the system's stays)
#
# The versions come from deps/versions (scip-java, maven-dependency-plugin for the
# resolving goals, apache-maven with its apache-maven-sha512). A JDK and a Maven to
# fetch with come from Debian (openjdk-17-jdk-headless, maven) when `java` or `mvn`
# is missing. Skipped when the stamp in $DRAVIK_DEPS_DIR/stamps/<prefix key> names
# the pinned versions and the launcher, jars and Maven are still there. Run by
# setup.sh, which exports PREFIX, DRAVIK_DEPS_DIR and ROOT.
set -euo pipefail

: "${PREFIX:?}" "${DRAVIK_DEPS_DIR:?}" "${ROOT:?}"
version_of() { awk -v n="$1" '$1 == n { print $2 }' "$ROOT/deps/versions"; }
log() { printf 'fetch-scip-java: %s\n' "$*" >&2; }

STAMPS="$DRAVIK_DEPS_DIR/stamps/$(printf %s "$PREFIX" | sha256sum | cut -c1-16)"
mkdir -p "$STAMPS" "$PREFIX/bin"

VERSION=$(version_of scip-java)
PLUGIN_VERSION=$(version_of maven-dependency-plugin)
LIB="$DRAVIK_DEPS_DIR/scip-java-$VERSION/lib"
REPOSITORY="$DRAVIK_DEPS_DIR/maven/repository"
LAUNCHER="$PREFIX/bin/scip-java"
MAVEN_VERSION=$(version_of apache-maven)
MAVEN_SHA512=$(version_of apache-maven-sha512)
MAVEN="$DRAVIK_DEPS_DIR/apache-maven-$MAVEN_VERSION"
STAMP="$VERSION $MAVEN_VERSION $PREFIX"

if [ "$(cat "$STAMPS/scip-java" 2>/dev/null)" = "$STAMP" ] && [ -x "$LAUNCHER" ] &&
  [ -e "$PREFIX/lib/scip-java/scip-java_2.13-$VERSION.jar" ] && [ -x "$PREFIX/lib/maven/bin/mvn" ]; then
  exit 0
fi

# Folders of the fetches, removed however the script ends.
scratch=()
trap 'rm -rf "${scratch[@]}"' EXIT

# The JDK and Maven are Debian packages; install the ones whose command is missing.
ensure_debian_tools() {
  local missing=()
  command -v java >/dev/null || missing+=(openjdk-17-jdk-headless)
  command -v mvn >/dev/null || missing+=(maven)
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  log "installing Debian packages: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# Resolves the artifact and its runtime dependencies through a throw-away project
# that depends on it, and copies the jars into a fresh folder moved into place.
resolve_jars() {
  local build
  build=$(mktemp -d "$DRAVIK_DEPS_DIR/scip-java-build.XXXXXX")
  scratch+=("$build")
  cat >"$build/pom.xml" <<EOF
<project xmlns="http://maven.apache.org/POM/4.0.0">
  <modelVersion>4.0.0</modelVersion>
  <groupId>dravik.local</groupId>
  <artifactId>scip-java-install</artifactId>
  <version>1</version>
  <dependencies>
    <dependency>
      <groupId>com.sourcegraph</groupId>
      <artifactId>scip-java_2.13</artifactId>
      <version>$VERSION</version>
    </dependency>
  </dependencies>
</project>
EOF
  log "resolving com.sourcegraph:scip-java_2.13:$VERSION from Maven Central"
  local output
  if ! output=$(mvn -B -q -Dstyle.color=never -f "$build/pom.xml" -Dmaven.repo.local="$REPOSITORY" \
    "org.apache.maven.plugins:maven-dependency-plugin:$PLUGIN_VERSION:copy-dependencies" \
    -DincludeScope=runtime -DoutputDirectory="$build/lib" 2>&1); then
    printf '%s\n' "$output" >&2
    log "Maven could not resolve scip-java $VERSION — check that Maven Central is reachable, then re-run setup.sh"
    exit 1
  fi
  rm -rf "$LIB"
  mkdir -p "$(dirname "$LIB")"
  mv "$build/lib" "$LIB"
}

# Fetches Apache Maven's binary distribution through the system's Maven, checks
# it against the pinned SHA-512 and unpacks it into a fresh folder moved into place.
install_maven() {
  if [ ! -x "$MAVEN/bin/mvn" ]; then
    local build
    build=$(mktemp -d "$DRAVIK_DEPS_DIR/apache-maven-build.XXXXXX")
    scratch+=("$build")
    log "fetching org.apache.maven:apache-maven:$MAVEN_VERSION (bin, tar.gz) from Maven Central"
    local output tarball="$build/apache-maven-$MAVEN_VERSION-bin.tar.gz"
    if ! output=$(mvn -B -q -Dstyle.color=never -Dmaven.repo.local="$REPOSITORY" \
      "org.apache.maven.plugins:maven-dependency-plugin:$PLUGIN_VERSION:copy" \
      -Dartifact="org.apache.maven:apache-maven:$MAVEN_VERSION:tar.gz:bin" \
      -DoutputDirectory="$build" 2>&1); then
      printf '%s\n' "$output" >&2
      log "Maven could not fetch Apache Maven $MAVEN_VERSION — check that Maven Central is reachable, then re-run setup.sh"
      exit 1
    fi
    local actual
    actual=$(sha512sum "$tarball" | cut -d' ' -f1)
    if [ "$actual" != "$MAVEN_SHA512" ]; then
      log "apache-maven-$MAVEN_VERSION-bin.tar.gz has SHA-512 $actual, not the pinned $MAVEN_SHA512"
      exit 1
    fi
    mkdir -p "$build/unpacked"
    tar -xzf "$tarball" -C "$build/unpacked"
    rm -rf "$MAVEN"
    mv "$build/unpacked/apache-maven-$MAVEN_VERSION" "$MAVEN"
  fi
  mkdir -p "$PREFIX/lib"
  ln -sfn "$MAVEN" "$PREFIX/lib/maven"
}

write_launcher() {
  mkdir -p "$PREFIX/lib"
  ln -sfn "$LIB" "$PREFIX/lib/scip-java"
  cat >"$LAUNCHER.tmp.$$" <<EOF
#!/bin/sh
# scip-java $VERSION from Maven Central, run on the JDK found on PATH (or JAVA_HOME),
# with its temporary files (the javac wrapper it generates) under TMPDIR.
java=java
[ -n "\${JAVA_HOME:-}" ] && [ -x "\$JAVA_HOME/bin/java" ] && java="\$JAVA_HOME/bin/java"
exec "\$java" -Djava.io.tmpdir="\${TMPDIR:-/tmp}" -cp "$PREFIX/lib/scip-java/*" \\
  com.sourcegraph.scip_java.ScipJava "\$@"
EOF
  chmod 0755 "$LAUNCHER.tmp.$$"
  mv -f "$LAUNCHER.tmp.$$" "$LAUNCHER"
}

ensure_debian_tools
resolve_jars
install_maven
write_launcher
echo "$STAMP" >"$STAMPS/scip-java"
