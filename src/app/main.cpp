#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::puts("Korvel: the main window is not built yet; nothing to show.");
    return 0;
}
