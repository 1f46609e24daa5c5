// bench_db_server: the database server of the server benchmark (server_bench.cpp) as a process of its own,
// so that the benchmark can start it on the same processors as its peer (redis-server) with `taskset`, apart
// from the clients. It serves the page file named by its argument on ephemeral loopback ports to the user
// "bench" (password "bench"), prints "ports <request> <events>" on its standard output once it listens, and
// ends when its standard input closes.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "engine/Engine.h"
#include "server/Server.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_db_server <data folder> <page file>\n");
    return 2;
  }
  try {
    kv::TEngineScope engine;
    kv::TServerOptions options;
    options.LocalAccessOnly = false;
    options.RequestPort = options.EventsPort = options.ProbePort = 0;
    options.DataFolder = argv[1];
    options.PasswordIterations = 1000;
    kv::OXNServer server(options);
    server.AddUser("bench", "bench");
    server.AttachDatabase("bench", argv[2]);
    std::printf("ports %u %u\n", static_cast<unsigned>(server.RequestPort()), static_cast<unsigned>(server.EventsPort()));
    std::fflush(stdout);
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_db_server: %s\n", e.what());
    return 3;
  }
  return 0;
}
