#!/usr/bin/env bash
# The web interface: ESLint, unit tests (Vitest under jsdom) and browser tests
# (Debian's Chromium driven by playwright-core against the scriptable fake
# daemon, which serves the freshly built dist/). Ends with "N passed, N failed"
# for all three; a clean lint counts as one passed test. The screenshots for
# people to look at are not tests: `make screenshots`.
set -uo pipefail
cd "$(dirname "$0")/../../desktop/web"

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund || { echo "npm ci failed"; echo "0 passed, 1 failed"; exit 1; }
fi

lint_failed=0
npx eslint . || lint_failed=1

# The browser tests need the built page; a failed build fails the suite.
build_failed=0
npm run build --silent || build_failed=1

npx vitest run --reporter=default --reporter=json --outputFile.json="$results/unit.json"
if [ "$build_failed" -eq 0 ]; then
  npx vitest run --config vitest.e2e.config.ts \
    --reporter=default --reporter=json --outputFile.json="$results/e2e.json"
fi

# Sum both reports; a report that is missing (the runner crashed) counts as a failure.
node - "$results" "$build_failed" "$lint_failed" <<'JS'
const { readFileSync } = require('node:fs');
const [dir, buildFailed, lintFailed] = process.argv.slice(2);
let passed = lintFailed === '1' ? 0 : 1;
let failed = Number(buildFailed) + Number(lintFailed);
for (const name of ['unit', 'e2e']) {
  if (name === 'e2e' && buildFailed === '1') continue;
  try {
    const report = JSON.parse(readFileSync(`${dir}/${name}.json`, 'utf8'));
    passed += report.numPassedTests;
    failed += report.numFailedTests;
    if (!report.success && report.numFailedTests === 0) failed += 1;
  } catch {
    console.log(`web: no ${name} test report`);
    failed += 1;
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
JS
