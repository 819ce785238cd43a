// Serves a directory with the test events until stdin closes: for trying the server by hand and
// for the benchmarks. Prints "PORT <n>" once it listens.

#include "directory_events.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROOT [PORT]\n", argv[0]);
        return 2;
    }
    korvel::ftp::test::DirectoryEvents events(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
    korvel::ftp::FtpServer server(events);
    server.setPort(argc > 2 ? static_cast<std::uint16_t>(std::stoi(argv[2])) : 0);
    server.start();
    std::printf("PORT %u\n", static_cast<unsigned>(server.listeningPort()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    server.stop();
    return 0;
}
