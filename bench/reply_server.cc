// A stand-in daemon for the whole-process benchmarks: answers the health
// check and serves a prepared snapshot list from a file, on loopback.
//   reply_server <port-file> <snapshots.json>
// writes the port it listens on to <port-file> once it is listening.
#include <httplib.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: reply_server <port-file> <snapshots.json>\n";
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const std::string snapshots = content.str();

  httplib::Server server;
  server.Get("/api/v1/health", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"status":"ok"})", "application/json");
  });
  server.Get("/api/v1/snapshots", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(snapshots, "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) return 1;
  // The socket listens once bound: connections wait in its queue until the
  // loop below accepts them.
  std::ofstream(argv[1]) << port << "\n";
  return server.listen_after_bind() ? 0 : 1;
}
