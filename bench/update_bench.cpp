// Updates: downloading a release of 500 files (200 MiB) over loopback HTTP, in pairs (bench/Paired.h)
// beside the `curl` program fetching the same files in one run (one connection per file on both sides: the
// server closes each). UpdateDownloadWithProgress: the program's HTTP client (TCurlHttpClient) with the
// update engine's progress counters and a progress handler on every read, writing each file to disk, against
// `curl -s`; the target is a ratio of at most 1.05. UpdateEngineRelease: the whole update engine (signed
// manifest, size and SHA-256 check of every file, dates) against `curl` followed by `openssl dgst -sha256`
// over the fetched files (the same OpenSSL hashing our engine uses) compared with the manifest's hashes. Both
// sides' folders are compared (names, sizes and a checksum of the bytes). ManifestLoad10000: loading a
// signed release's manifest of 10,000 entries from memory (target: under 50 ms); no peer.
#include <fcntl.h>
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/update/AUFile.h"
#include "app/update/AutoUpdate.h"
#include "app/update/CurlHttpClient.h"
#include "app/update/UpdateRules.h"
#include "app/update/tests/LoopbackListener.h"
#include "app/update/tests/UpdateTestKey.h"
#include "bench/Paired.h"
#include "core/Streams.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kv::bench::RunPaired;
using kv::bench::Side;
using kv::bench::TPairInfo;

constexpr int kFiles = 500;
constexpr size_t kTotalBytes = 200u << 20;

// An HTTP/1.1 server on 127.0.0.1 serving files from memory, one connection at a time, closing each.
class TBenchServer {
 public:
  explicit TBenchServer(std::map<std::string, std::string> files) : FFiles(std::move(files)) {
    FListener.Start(16, [this](int c, const std::string&, const std::string& path) {
      const auto it = FFiles.find(path);
      if (it == FFiles.end()) {
        kv::TLoopbackListener::Send(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      } else {
        kv::TLoopbackListener::Send(c, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) +
                                           "\r\nConnection: close\r\n\r\n");
        kv::TLoopbackListener::Send(c, it->second);
      }
    });
  }
  std::string Url(const std::string& path) const { return FListener.Url(path); }

 private:
  std::map<std::string, std::string> FFiles;
  kv::TLoopbackListener FListener;
};

// The release: 500 files of random bytes (incompressible, as archives are), 200 MiB together, in two
// folders; its signed manifest beside them.
struct TRelease {
  fs::path Root = fs::temp_directory_path() / ("kv_update_bench_" + std::to_string(::getpid()));
  std::vector<std::string> Names;  // "forms/f0001.bin", ...
  std::map<std::string, std::string> Served;
  kv::TUpdateTestKey Key;
  std::unique_ptr<TBenchServer> Server;

  TRelease() {
    fs::remove_all(Root);
    fs::create_directories(Root / "program");
    std::mt19937_64 gen(40);
    kv::TAUFile manifest;
    manifest.Ver = "2026.2";
    for (int i = 0; i < kFiles; ++i) {
      const std::string folder = i % 2 == 0 ? "forms" : "html";
      char nameBuffer[32];
      std::snprintf(nameBuffer, sizeof nameBuffer, "f%04d.bin", 1000 + i);
      const std::string name = nameBuffer;
      const size_t size = kTotalBytes / kFiles + (i < static_cast<int>(kTotalBytes % kFiles) ? 1 : 0);
      std::string bytes(size, '\0');
      for (size_t k = 0; k + 8 <= size; k += 8) {
        const uint64_t v = gen();
        std::memcpy(bytes.data() + k, &v, 8);
      }
      const std::string temp = (Root / "hash.tmp").string();
      std::ofstream(temp, std::ios::binary) << bytes;
      kv::TAUItem& item = manifest.GetNewFile();
      item.Path = folder + "\\";
      item.FileName = name;
      item.Description = "Plik " + name;
      item.ModificationDate = 46010.5;
      item.Size = static_cast<int32_t>(size);
      item.SetParam(kv::kHashParam, kv::FileSha256(temp));
      fs::remove(temp);
      Names.push_back(folder + "/" + name);
      Served["/kv/" + folder + "/" + name] = std::move(bytes);
    }
    kv::TMemoryStream out;
    manifest.Save(out);
    const std::vector<uint8_t> bytes = out.Bytes();
    const std::vector<uint8_t> signature = Key.Sign(bytes);
    Served["/kv/update.ucf"] = std::string(bytes.begin(), bytes.end());
    Served["/kv/update.ucf.sig"] = std::string(signature.begin(), signature.end());
    Server = std::make_unique<TBenchServer>(Served);
  }
  ~TRelease() {
    Server.reset();
    fs::remove_all(Root);
  }
  std::string Url(const std::string& name) const { return Server->Url("/kv/" + name); }
};

// Names, sizes and a checksum of the bytes of every file under folder.
std::vector<std::string> FolderDigest(const fs::path& folder, const std::vector<std::string>& names) {
  std::vector<std::string> digest;
  std::vector<char> buffer(1 << 20);
  for (const std::string& name : names) {
    std::ifstream in(folder / name, std::ios::binary);
    uint64_t sum = 1469598103934665603ull, size = 0;
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      const std::streamsize got = in.gcount();
      for (std::streamsize k = 0; k + 8 <= got; k += 8) {
        uint64_t v;
        std::memcpy(&v, buffer.data() + k, 8);
        sum = (sum ^ v) * 1099511628211ull;
      }
      size += static_cast<uint64_t>(got);
    }
    digest.push_back(name + " " + std::to_string(size) + " " + std::to_string(sum));
  }
  return digest;
}

bool Spawn(const std::vector<std::string>& args, const std::string& workingFolder = {},
           const std::string& output = "/dev/null") {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The peer: one `curl` run over a config of every file's address and output.
struct TCurlPeer {
  const TRelease& Release;
  fs::path Folder;
  std::string Config;
  TCurlPeer(const TRelease& release, const std::string& folder) : Release(release), Folder(release.Root / folder) {
    Config = (release.Root / (folder + ".curl")).string();
    std::ofstream out(Config);
    for (const std::string& name : release.Names)
      out << "url = \"" << release.Url(name) << "\"\noutput = \"" << (Folder / name).string() << "\"\n";
  }
  void Prepare() const {
    fs::remove_all(Folder);
    fs::create_directories(Folder / "forms");
    fs::create_directories(Folder / "html");
  }
  void Fetch() const {
    if (!Spawn({"curl", "-q", "-s", "-f", "--config", Config})) throw std::runtime_error("curl failed");
  }
};

void UpdateDownloadWithProgress(benchmark::State& state) {
  const TRelease release;
  const fs::path ours = release.Root / "ours";
  TCurlPeer peer(release, "peer");
  kv::TCurlHttpOptions options;
  options.AllowPlainHttp = true;
  int64_t progressCalls = 0;
  RunPaired(
      state, {"curl " + std::string("7.88"), "files on disk (page cache)"},
      Side(
          [&] {
            // The engine's download loop: a fresh client a file, the progress counters on every read.
            int64_t bytesLoaded = 0, bytesRemaining = static_cast<int64_t>(kTotalBytes), current = 0;
            for (const std::string& name : release.Names) {
              kv::TCurlHttpClient client(options);
              const int64_t completed = bytesLoaded;
              client.OnWork = [&](int64_t soFar) {
                current = soFar;
                bytesLoaded = completed + soFar;
                bytesRemaining = static_cast<int64_t>(kTotalBytes) - bytesLoaded;
                ++progressCalls;
                benchmark::DoNotOptimize(bytesRemaining);
              };
              kv::TFileStream out((ours / name).string(), kv::TFileMode::fmCreate);
              client.Get(release.Url(name), out);
            }
            benchmark::DoNotOptimize(current);
          },
          [&] { return FolderDigest(ours, release.Names); },
          [&] {
            fs::remove_all(ours);
            fs::create_directories(ours / "forms");
            fs::create_directories(ours / "html");
          }),
      Side([&] { peer.Fetch(); }, [&] { return FolderDigest(peer.Folder, release.Names); },
           [&] { peer.Prepare(); }));
  state.counters["progress_calls"] = static_cast<double>(progressCalls) / static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(kTotalBytes) / (1 << 20);
}

void UpdateEngineRelease(benchmark::State& state) {
  const TRelease release;
  const fs::path program = release.Root / "program";
  const fs::path download = release.Root / "download";
  TCurlPeer peer(release, "checked");
  // The hashes the peer checks against are the manifest's own, by file name.
  std::map<std::string, std::string> expected;
  {
    kv::TAUFile manifest;
    const std::string& bytes = release.Served.at("/kv/update.ucf");
    kv::TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    manifest.Load(in);
    for (int i = 0; i < manifest.FileCount(); ++i)
      expected[release.Names[static_cast<size_t>(i)]] = manifest.GetFile(i).GetParam(kv::kHashParam);
  }
  // `openssl dgst -sha256 -r` over every fetched file in one process (OpenSSL's SHA-256, as our engine
  // uses), its "<hash> *<name>" lines then compared with the manifest's hashes.
  std::vector<std::string> digest = {"openssl", "dgst", "-sha256", "-r"};
  for (const std::string& name : release.Names) digest.push_back(name);
  const std::string digests = (release.Root / "checked.dgst").string();
  auto peerCheck = [&] {
    if (!Spawn(digest, peer.Folder.string(), digests)) throw std::runtime_error("openssl dgst failed");
    std::ifstream in(digests);
    std::string hash, name;
    size_t checked = 0;
    while (in >> hash >> name) {
      if (!name.empty() && name[0] == '*') name.erase(0, 1);
      const auto at = expected.find(name);
      if (at == expected.end() || at->second != hash) throw std::runtime_error("a file's hash differs: " + name);
      ++checked;
    }
    if (checked != expected.size()) throw std::runtime_error("openssl dgst missed files");
  };
  kv::TCurlHttpOptions options;
  options.AllowPlainHttp = true;
  int64_t progressCalls = 0;
  RunPaired(
      state, {"curl 7.88, then openssl dgst -sha256 checking every file against the manifest's hash",
              "files on disk (page cache)"},
      Side(
          [&] {
            kv::TAutoupdateServices services;
            services.NewClient = [&] { return std::make_unique<kv::TCurlHttpClient>(options); };
            services.Launch = [](const std::string&, const std::vector<std::string>&, bool) {
              return kv::TUpdaterRun{true, true, 0};
            };
            kv::TAutoupdate engine(std::move(services), program.string(), download.string(), release.Key.PublicHex);
            engine.SetUrl(release.Url(""));
            engine.OnFileDownload = [&] { ++progressCalls; };
            if (!engine.OpenUpdateServer(true) || !engine.PerformUpdate(true) || !engine.UpdateDone)
              throw std::runtime_error("the update failed");
          },
          [&] { return FolderDigest(download, release.Names); }, [&] { fs::remove_all(download); }),
      Side(
          [&] {
            peer.Fetch();
            peerCheck();
          },
          [&] { return FolderDigest(peer.Folder, release.Names); }, [&] { peer.Prepare(); }));
  state.counters["progress_calls"] = static_cast<double>(progressCalls) / static_cast<double>(state.iterations());
}

void ManifestLoad10000(benchmark::State& state) {
  kv::TAUFile manifest;
  manifest.Desc = "Aktualizacja programu: nowe formularze PIT i poprawki";
  manifest.WhatsNew = "Zmiany w formularzach PIT-36, PIT-37 i PIT-38; poprawki wydruków.";
  std::mt19937_64 gen(10000);
  for (int i = 0; i < 10000; ++i) {
    std::string hash;  // 64 hex digits, as random as a real SHA-256
    for (int k = 0; k < 64; ++k) hash += "0123456789abcdef"[gen() % 16];
    kv::TAUItem& item = manifest.GetNewFile();
    item.Path = i % 3 == 0 ? "" : "forms\\";
    item.FileName = "PIT-" + std::to_string(i) + ".oxr.7z";
    item.Description = "Formularz zeznania podatkowego nr " + std::to_string(i) + " (wersja źródłowa)";
    item.ModificationDate = 46000.5 + i / 1000.0;
    item.Size = 100000 + i;
    item.NeedRestart = i % 10 == 0;
    item.SetParam(kv::kHashParam, hash);
    if (i % 50 == 0) item.SetObsolete(true);
  }
  kv::TMemoryStream out;
  manifest.Save(out);
  const std::vector<uint8_t> bytes = out.Bytes();
  for (auto _ : state) {
    kv::TMemoryStream in(bytes);
    kv::TAUFile loaded;
    loaded.Load(in);
    if (loaded.FileCount() != 10000) state.SkipWithError("entries lost");
    benchmark::DoNotOptimize(loaded.GetFile(9999).Size);
  }
  state.counters["manifest_bytes"] = static_cast<double>(bytes.size());
  state.counters["budget_ms"] = 50;
}

}  // namespace

BENCHMARK(UpdateDownloadWithProgress)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(UpdateEngineRelease)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ManifestLoad10000)->Unit(benchmark::kMillisecond);
