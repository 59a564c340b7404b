#!/bin/sh
# smoke.sh FUZZER WORKDIR CORPUS: runs one fuzzer over its seed corpus for FUZZ_SECONDS (default 5).
set -e
fuzzer=$1 work=$2 corpus=$3
mkdir -p "$work"
exec "$fuzzer" -max_total_time="${FUZZ_SECONDS:-5}" -timeout=10 -rss_limit_mb=4096 "$work" "$corpus"
