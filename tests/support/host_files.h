#pragma once
// Writing and reading real files of a test's temporary tree, byte for byte.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace korvel::test {

// Writes the bytes to the host file, making its directories first.
inline void Put(const QString& path, std::string_view bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

inline void Put(const QString& path, const QByteArray& bytes) {
    Put(path, std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

inline void Put(const QString& path, const char* text) { Put(path, std::string_view(text)); }

// The file's bytes, or `missing` when it cannot be read.
inline std::string ReadFile(const QString& path, const std::string& missing = {}) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : missing;
}

} // namespace korvel::test
