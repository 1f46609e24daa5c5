// aggdump: runs a named aggregator (aggregation/AggregatorRegistry.h) over a page file, or over the domain
// fixture's books written for the run, for one period, and prints its result tree one node a line as
// "path = value (type, sort position)". The golden trees of the aggregators' tests are its output.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "aggregation/AggregatorRegistry.h"
#include "vx/DataTree.h"

namespace kv::aggdump {

// A node's value as aggdump prints it: numbers without trailing decimals when whole, with two when they are
// whole grosze, else in full; texts as they are; "null" for none.
std::string FormatValue(const TDataTreeNode& node);
// Every node below the root, depth first in the children's order, as "path = value (type, sort position)";
// the type is "-" for an untyped node.
std::vector<std::string> DumpLines(const TDataTree& tree);
// Reads a period: "2026-03" (a month), "2026-03..05" (months), "2026-Q1" (a quarter), "2026" (a year),
// "2026-03-15..2026-04-20" (days). False when the text is none of them.
bool ParsePeriod(std::string_view text, TAggregatorPeriod& period);
// The command line (without the program's name); prints the tree to Out, errors and usage to Err; the exit
// code.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kv::aggdump
