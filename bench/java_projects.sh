#!/usr/bin/env bash
# Java projects as people have them, for trying dravik's Java stage: each
# released sources jar from Maven Central with its POM (whose parents Maven
# fetches) laid out as a Maven project under DIR/<name> and committed as a
# git repository of one commit.
#
#   bench/java_projects.sh DIR [group:artifact:version ...]
#
# Without coordinates: commons-lang3 3.17.0 (a parent POM that sets the
# compiler's fork and executable), gson 2.11.0 and jsoup 1.18.3. mvn comes
# from PATH; the jars go through the local repository it uses. Then, e.g.:
#
#   dravik index DIR/commons-lang3 --scip --no-semantic
#   bench/java_constructor_callers/compare.py DIR/jsoup jsoup
#
# The compiler's reference needs what the sources import beyond the JDK on
# CLASSPATH: for gson, ~/.m2/repository/com/google/errorprone/
# error_prone_annotations/2.27.0/error_prone_annotations-2.27.0.jar; for
# jsoup, org/jspecify/jspecify/1.0.0/jspecify-1.0.0.jar.
set -euo pipefail
dir=${1:?usage: java_projects.sh DIR [group:artifact:version ...]}
shift
coordinates=("$@")
[[ ${#coordinates[@]} -gt 0 ]] ||
  coordinates=(org.apache.commons:commons-lang3:3.17.0 com.google.code.gson:gson:2.11.0 org.jsoup:jsoup:1.18.3)
mkdir -p "$dir"
fetched=$(mktemp -d)
trap 'rm -rf "$fetched"' EXIT
for coordinate in "${coordinates[@]}"; do
  IFS=: read -r group artifact version <<<"$coordinate"
  for kind in jar:sources pom; do
    mvn -B -q org.apache.maven.plugins:maven-dependency-plugin:3.6.1:copy \
      -Dartifact="$group:$artifact:$version:$kind" -DoutputDirectory="$fetched"
  done
  repo="$dir/$artifact"
  rm -rf "$repo"
  mkdir -p "$repo/src/main/java"
  cp "$fetched/$artifact-$version.pom" "$repo/pom.xml"
  (cd "$repo/src/main/java" && unzip -q "$fetched/$artifact-$version-sources.jar" && rm -rf META-INF)
  git -C "$repo" init -q
  git -C "$repo" add -A
  git -C "$repo" -c user.name=bench -c user.email=bench@example.com commit -qm "$artifact $version"
  echo "$repo: $(git -C "$repo" ls-files '*.java' | wc -l) Java files"
done
