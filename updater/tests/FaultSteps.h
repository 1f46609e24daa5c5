// FaultSteps: step hooks that make file operations fail or stop, for the fault tests of the updater's
// install (UlvendorFaultTest) and of the program's recovery (InstallFaultTest), both over the install's
// ulv::TFileOp. Each names the operation by its kind and the end of its path, or by its number.
#pragma once

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ulv {

// Thrown by a hook to stop an install there, as a kill would (nothing of an install catches it).
struct TStopped {};

inline bool PathEndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One operation made to fail: the Occurrence-th operation Kind on a path ending in PathEnd.
template <class Op>
struct TFault {
  Op Kind;
  std::string PathEnd;
  int Occurrence = 1;
  int Error = EIO;
};

template <class Op>
using THook = std::function<int(Op op, const std::string& path)>;

// A hook that fails each of the faults once.
template <class Op>
THook<Op> Failing(std::vector<TFault<Op>> faults) {
  auto counts = std::make_shared<std::vector<int>>(faults.size(), 0);
  return [faults = std::move(faults), counts](Op op, const std::string& path) {
    for (size_t i = 0; i < faults.size(); ++i)
      if (faults[i].Kind == op && PathEndsWith(path, faults[i].PathEnd) && ++(*counts)[i] == faults[i].Occurrence)
        return faults[i].Error;
    return 0;
  };
}

// What a sweep's hook saw: the operations counted, and the one it failed.
template <class Op>
struct TSeen {
  int Count = 0;
  bool Failed = false;
  Op Kind{};
  std::string Path;
  int Error = 0;
  std::string Trace(const char* kind) const { return std::string(kind) + " " + Path + ": " + std::strerror(Error); }
};

// A hook that fails the n-th operation with errorOf(its kind), after the hook `before` had its say.
template <class Op>
THook<Op> FailAt(int n, std::shared_ptr<TSeen<Op>> seen, std::function<int(Op)> errorOf, THook<Op> before = {}) {
  return [n, seen, errorOf = std::move(errorOf), before = std::move(before)](Op op, const std::string& path) {
    if (before)
      if (const int error = before(op, path)) return error;
    if (++seen->Count != n) return 0;
    seen->Failed = true;
    seen->Kind = op;
    seen->Path = path;
    seen->Error = errorOf(op);
    return seen->Error;
  };
}

// A hook that stops before the s-th operation (throws TStopped) and hands the ones before it to `before`.
template <class Op>
THook<Op> StopAt(int s, THook<Op> before = {}) {
  return [s, count = std::make_shared<int>(0), before = std::move(before)](Op op, const std::string& path) {
    if (++*count == s) throw TStopped{};
    return before ? before(op, path) : 0;
  };
}

}  // namespace ulv
