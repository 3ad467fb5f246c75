#!/usr/bin/env bash
# Fetches the corpus of bench/agent_lookups: source trees that packages ship,
# at pinned versions, each turned into a git repository of one commit.
#
#   bench/agent_lookups/corpus.sh [CACHE [NAME...]]
#       (default ${DRAVIK_BENCH_CACHE:-$HOME/.cache/dravik-bench}; with NAMEs,
#       only those repositories of the corpus, or of NAMED_ONLY)
#
# Downloads go through each language's own client (pip, npm, go, cargo) into
# CACHE/downloads; the repositories land in CACHE/repos/<name>. A repository
# already there is kept, so a second run fetches nothing. Needs git, pip,
# npm, go and cargo on PATH, and the package registries. Prints one line per
# repository: "<name> <language> <path>".
#
# An npm-workspace entry lays several packages of one version (comma-
# separated) out as a pnpm workspace: each package's parts under
# packages/<its name without the scope>, beside a private root package.json
# and pnpm-workspace.yaml, as the monorepo they come from holds them.
set -euo pipefail
cache=${1:-${DRAVIK_BENCH_CACHE:-$HOME/.cache/dravik-bench}}
shift $(($# > 0 ? 1 : 0))
only=" $* "
downloads=$cache/downloads
repos=$cache/repos
mkdir -p "$downloads" "$repos"

# name       language   kind   package                 version  what becomes the repository
CORPUS="
pydantic     python     pypi   pydantic                2.10.6   .
requests     python     pypi   requests                2.32.3   .
flask        python     pypi   flask                   3.1.0    .
click        python     pypi   click                   8.1.8    .
httpx        python     pypi   httpx                   0.28.1   .
attrs        python     pypi   attrs                   24.3.0   .
werkzeug     python     pypi   werkzeug                3.1.3    .
jinja2       python     pypi   jinja2                  3.1.6    .
starlette    python     pypi   starlette               0.46.2   .
rich         python     pypi   rich                    14.0.0   .
zod          typescript npm    zod                     3.25.76  src package.json
rxjs         typescript npm    rxjs                    7.8.1    src package.json
immer        typescript npm    immer                   10.1.1   src package.json
redux        typescript npm    redux                   5.0.1    src package.json
mobx         typescript npm    mobx                    6.13.7   src package.json
express      javascript npm    express                 5.1.0    .
axios        javascript npm    axios                   1.22.0   .
cobra        go         go     github.com/spf13/cobra  v1.8.1   .
regex-syntax rust       crate  regex-syntax            0.8.5    .
leveldb      cpp        crate  leveldb-sys             2.0.9    deps/leveldb-1.22
lua          c          crate  lua-src                 551.1.0  lua-5.4.9
gin          go         go     github.com/gin-gonic/gin v1.10.0 .
tanstack-query typescript npm-workspace @tanstack/query-core,@tanstack/react-query,@tanstack/query-persist-client-core,@tanstack/query-sync-storage-persister,@tanstack/react-query-persist-client 5.66.0 src package.json
trpc         typescript npm-workspace @trpc/server,@trpc/client,@trpc/react-query,@trpc/next 11.0.0 src package.json
"
# Fetched only when named: large trees for the benchmarks of indexing itself
# (bench/semantic_follow.py), not part of the lookups.
NAMED_ONLY="
prometheus   go         go     github.com/prometheus/prometheus v0.54.1 .
"
[ "$only" = "  " ] || CORPUS="$CORPUS$NAMED_ONLY"

# The unpacked package, printed as a directory.
fetch_pypi() {
  local name=$1 version=$2 into=$3
  pip download --quiet --no-binary :all: --no-deps "$name==$version" -d "$downloads/pypi" >&2
  tar -xzf "$downloads/pypi/$name-$version.tar.gz" -C "$into"
  echo "$into/$name-$version"
}

fetch_npm() {
  local name=$1 version=$2 into=$3
  # npm names the tarball of @scope/name "scope-name-<version>.tgz".
  local tarball=$downloads/npm/$(echo "${name#@}" | tr / -)-$version.tgz
  mkdir -p "$downloads/npm"
  [ -f "$tarball" ] || (cd "$downloads/npm" && npm pack --silent "$name@$version" > /dev/null)
  tar -xzf "$tarball" -C "$into"
  echo "$into/package"
}

fetch_npm_workspace() {
  local names=$1 version=$2 into=$3 parts=$4 tree=$3/workspace name
  mkdir -p "$tree/packages"
  printf '{\n  "name": "workspace",\n  "private": true\n}\n' > "$tree/package.json"
  printf 'packages:\n  - "packages/*"\n' > "$tree/pnpm-workspace.yaml"
  for name in ${names//,/ }; do
    local unpacked=$into/unpacked-${name##*/}
    mkdir -p "$unpacked" "$tree/packages/${name##*/}"
    unpacked=$(fetch_npm "$name" "$version" "$unpacked")
    for part in $parts; do cp -R "$unpacked/$part" "$tree/packages/${name##*/}/"; done
  done
  echo "$tree"
}

fetch_go() {
  local module=$1 version=$2
  # Outside any module, into a module cache of the bench's own.
  (cd "$downloads" && GOMODCACHE="$downloads/gomod" GOFLAGS=-modcacherw \
    go mod download -json "$module@$version") | sed -n 's/^\t"Dir": "\(.*\)",$/\1/p'
}

fetch_crate() {
  local name=$1 version=$2 project=$downloads/cargo-project/$1-$2
  mkdir -p "$project/src"
  touch "$project/src/lib.rs"
  printf '[package]\nname = "fetch"\nversion = "0.0.0"\nedition = "2021"\n\n[dependencies]\n%s = "=%s"\n' \
    "$name" "$version" > "$project/Cargo.toml"
  CARGO_HOME="$downloads/cargo-home" cargo fetch --quiet --manifest-path "$project/Cargo.toml" >&2
  ls -d "$downloads"/cargo-home/registry/src/*/"$name-$version"
}

# One commit with a fixed author and date: the same sources make the same
# repository wherever the corpus is fetched.
commit_tree() {
  git -C "$1" init -q
  git -C "$1" add -A
  GIT_AUTHOR_DATE=2024-01-01T00:00:00Z GIT_COMMITTER_DATE=2024-01-01T00:00:00Z \
    git -C "$1" -c user.name=bench -c user.email=bench@dravik -c commit.gpgsign=false \
    commit -qm "$2"
}

while read -r name language kind package version parts; do
  [ -n "$name" ] || continue
  [ "$only" = "  " ] || [[ $only == *" $name "* ]] || continue
  if [ -d "$repos/$name/.git" ] && git -C "$repos/$name" rev-parse -q --verify HEAD > /dev/null; then
    echo "$name $language $repos/$name"
    continue
  fi
  work=$(mktemp -d "$cache/fetch.XXXXXX")
  case $kind in
    pypi) source=$(fetch_pypi "$package" "$version" "$work") ;;
    npm) source=$(fetch_npm "$package" "$version" "$work") ;;
    npm-workspace)
      source=$(fetch_npm_workspace "$package" "$version" "$work" "$parts")
      parts=.
      ;;
    go) source=$(fetch_go "$package" "$version") ;;
    crate) source=$(fetch_crate "$package" "$version") ;;
  esac
  mkdir -p "$work/repo"
  for part in $parts; do
    if [ "$part" = . ]; then
      cp -R "$source/." "$work/repo/"
    else
      cp -R "$source/$part" "$work/repo/"
    fi
  done
  if [ "$kind" = npm ] && [ "$language" = typescript ]; then
    # A package ships its compiled files, not the compiler settings: the
    # TypeScript indexer needs a tsconfig.json to read the sources.
    printf '{\n  "compilerOptions": {"strict": true, "target": "es2020", "module": "esnext",\n    "moduleResolution": "bundler", "skipLibCheck": true, "noEmit": true},\n  "include": ["src"]\n}\n' \
      > "$work/repo/tsconfig.json"
  fi
  chmod -R u+w "$work/repo"
  commit_tree "$work/repo" "$package $version"
  rm -rf "${repos:?}/$name"
  mv "$work/repo" "$repos/$name"
  rm -rf "$work"
  echo "$name $language $repos/$name"
done <<< "$CORPUS"
