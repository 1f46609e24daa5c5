// Ulvendor: the updater's entry. It takes the install folder from its own location, runs the update
// and shows every failure with its caption on the standard error stream; the program reads the same
// messages from the result file the run leaves in the download folder.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "updater/UlvendorCore.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    std::fprintf(stderr, "%s: %s\n", ulv::kCaption, ulv::kNoProgramFolder);
    return 2;
  }
  std::string folder(self, static_cast<size_t>(length));
  folder.erase(folder.rfind('/') + 1);
  ulv::TRunOptions options;
  options.InstallFolder = folder;
  options.KnownDownloadFolder = ulv::KnownDownloadFolder();
  std::string errors;
  const int status = ulv::Run(args, options, errors);
  if (!errors.empty()) std::fprintf(stderr, "%s: %s\n", ulv::kCaption, errors.c_str());
  return status;
}
