# Sourced by the build scripts: JOBS, how many compilers, linkers, tests or fuzz targets run at once: one a
# processor, but no more than the memory holds at 2 GiB each (a sanitizer build's compile or link, or a
# sanitizer test of the program, takes up to that), so a machine of many processors and little memory is
# not run out of memory. KALVOR_JOBS sets it by hand.
kalvor_jobs() {
  local cpus mem_kib by_memory
  cpus=$(nproc)
  mem_kib=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
  by_memory=$((mem_kib / (2 * 1024 * 1024)))
  ((by_memory < 1)) && by_memory=1
  echo $((cpus < by_memory ? cpus : by_memory))
}
JOBS=${KALVOR_JOBS:-$(kalvor_jobs)}
