// quillorn-service [--listen HOST:PORT] [--index FILE]: the program's own English-Chinese
// dictionary service, by default on 127.0.0.1:8731 with the index found as FindDictionaryIndex
// says. Ends cleanly on SIGINT or SIGTERM. --about prints the data's attribution.
#include <signal.h>

#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "service/attribution.h"
#include "service/dictionary.h"
#include "service/local_service.h"
#include "service/server.h"

namespace {

int Usage() {
  std::cerr << "usage: quillorn-service [--listen HOST:PORT] [--index FILE] | --about\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = quillorn::service::kDefaultPort;
  std::string indexPath =
      quillorn::service::FindDictionaryIndex(quillorn::service::ProgramFolder());
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--about") == 0) {
      std::cout << "quillorn-service: the English-Chinese dictionary service of Quillorn.\n"
                << quillorn::service::kDictionaryAttribution << "\n";
      return 0;
    } else if (std::strcmp(argv[i], "--listen") == 0 && i + 1 < argc) {
      if (!quillorn::service::ParseListenAddress(argv[++i], host, port)) return Usage();
    } else if (std::strcmp(argv[i], "--index") == 0 && i + 1 < argc) {
      indexPath = argv[++i];
    } else {
      return Usage();
    }
  }

  quillorn::service::Dictionary dictionary;
  std::string error;
  if (!dictionary.LoadFile(indexPath, error)) {
    std::cerr << "quillorn-service: " << error << "\n";
    return 1;
  }

  // The signals are taken by a thread of their own, which stops the server.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  quillorn::service::DictionaryServer server(dictionary);
  if (!server.Start(host, port, error)) {
    std::cerr << "quillorn-service: " << error << "\n";
    return 1;
  }
  std::cerr << "quillorn-service: listening on " << host << ":" << server.Port() << "\n";
  int received = 0;
  sigwait(&signals, &received);
  server.Stop();
  return 0;
}
