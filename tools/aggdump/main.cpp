// aggdump: prints an aggregator's result tree for a period of a page file (aggdump/AggDump.h).
#include <iostream>
#include <string>
#include <vector>

#include "aggdump/AggDump.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return kv::aggdump::Run(args, std::cout, std::cerr);
}
