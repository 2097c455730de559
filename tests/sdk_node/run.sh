#!/bin/sh
# The Node SDK's checks: its tests under node's runner against the launcher
# named by VELMOR_LAUNCHER, then the type declarations, by compiling the Node
# example with tsc --noEmit. TypeScript is installed from the npm registry
# into WORK (a build folder), never into the source tree.
# usage: run.sh WORK
set -u
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
work=${1:?usage: run.sh WORK}

node --test "$here/sdk.test.mjs" || exit 1

if ! command -v npm >/dev/null 2>&1; then
  echo "sdk_node: the tests passed; the type check is SKIPPED: npm is not installed"
  exit 77
fi
mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$work/"
if ! (cd "$work" && npm ci --no-audit --no-fund --silent); then
  if ! (cd "$work" && npm ping >/dev/null 2>&1); then
    echo "sdk_node: the tests passed; the type check is SKIPPED: npm cannot reach its registry to install TypeScript"
    exit 77
  fi
  echo "sdk_node: npm ci failed" >&2
  exit 1
fi

cat > "$work/tsconfig.json" <<JSON
{
  "compilerOptions": {
    "allowJs": true,
    "checkJs": true,
    "noEmit": true,
    "strict": true,
    "target": "es2022",
    "module": "nodenext",
    "moduleResolution": "nodenext",
    "types": ["node"],
    "typeRoots": ["$work/node_modules/@types"],
    "paths": { "velmor": ["$src/sdk/node/index.d.ts"] }
  },
  "files": ["$src/examples/node-notes/main.mjs", "$src/sdk/node/index.d.ts"]
}
JSON
"$work/node_modules/.bin/tsc" -p "$work/tsconfig.json" || exit 1
echo "sdk_node: the declarations compile with the example"
