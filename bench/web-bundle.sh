#!/usr/bin/env bash
# Size of the built web interface (JavaScript and CSS, raw and Brotli) and the
# time until headless Chromium first draws its start-up gate.
#   bench/web-bundle.sh [runs]     (default 10 page loads)
# Target: all JavaScript under 90 KB after Brotli.
set -euo pipefail
cd "$(dirname "$0")/../desktop/web"
runs=${1:-10}
budget=$((90 * 1024))

[ -d node_modules ] || npm ci --no-audit --no-fund
npm run build --silent >/dev/null

total() {  # total <ext> <raw|br>
  local sum=0 f
  for f in dist/assets/*."$1"; do
    if [ "$2" = raw ]; then sum=$((sum + $(stat -c %s "$f")))
    else sum=$((sum + $(brotli -c -q 11 "$f" | wc -c))); fi
  done
  echo "$sum"
}
kb() { awk -v b="$1" 'BEGIN { printf "%.1f KB", b / 1024 }'; }

js_raw=$(total js raw); js_br=$(total js br)
css_raw=$(total css raw); css_br=$(total css br)
printf '%-6s %12s %12s\n' "" raw brotli
printf '%-6s %12s %12s\n' JS "$(kb "$js_raw")" "$(kb "$js_br")"
printf '%-6s %12s %12s\n' CSS "$(kb "$css_raw")" "$(kb "$css_br")"
if [ "$js_br" -le "$budget" ]; then
  echo "JavaScript within the 90 KB Brotli budget ($(kb $((budget - js_br))) to spare)"
else
  echo "JavaScript OVER the 90 KB Brotli budget by $(kb $((js_br - budget)))"
fi

echo "first render of the start-up gate ($runs loads, headless Chromium):"
node e2e/measure-first-render.mjs "$runs"
