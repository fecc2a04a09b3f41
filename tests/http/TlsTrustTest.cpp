// The CA bundle made from a folder for TLS backends without a CA folder (Windows' Schannel): which
// files and blocks it takes, each certificate once.
#include "http/TlsTrust.h"

#include "Portable.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using ZOTH::http::CertificatesOfFolder;
using zoth_test::TempDir;

namespace {

std::string Block(const std::string& body) {
    return "-----BEGIN CERTIFICATE-----\n" + body + "\n-----END CERTIFICATE-----";
}

} // namespace

TEST(TlsTrust, FolderBundleTakesEachCertificateOnce) {
    TempDir dir;
    const std::string folder = dir / "trusted";
    std::filesystem::create_directory(folder);
    const struct {
        const char* name;
        std::string content;
    } files[] = {
        {"a.pem", "comment before\n" + Block("AAAA") + "\ntrailing text\n"},
        {"5d30f3c5.0", Block("AAAA") + "\n"}, // the hashed name of the same certificate
        {"two.crt", Block("BBBB") + "\n" + Block("CCCC") + "\n"},
        {"key.pem", "-----BEGIN PRIVATE KEY-----\nKKKK\n-----END PRIVATE KEY-----\n"},
        {"cut.pem", "-----BEGIN CERTIFICATE-----\nDDDD\n"}, // no end: not a certificate
        {"notes.txt", "nothing here"},
    };
    for (const auto& f : files)
        std::ofstream(folder + "/" + f.name, std::ios::binary) << f.content;
    std::filesystem::create_directory(folder + "/sub"); // not entered
    std::ofstream(folder + "/sub/e.pem", std::ios::binary) << Block("EEEE");

    const std::string bundle = CertificatesOfFolder(folder);
    for (const char* body : {"AAAA", "BBBB", "CCCC"}) {
        SCOPED_TRACE(body);
        const size_t at = bundle.find(Block(body));
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(bundle.find(Block(body), at + 1), std::string::npos); // once
    }
    for (const char* absent : {"KKKK", "DDDD", "EEEE", "comment", "nothing"})
        EXPECT_EQ(bundle.find(absent), std::string::npos) << absent;
    EXPECT_EQ(bundle.size(), 3 * (Block("AAAA").size() + 1));

    // No certificate, no folder, a file instead of a folder: nothing.
    std::filesystem::create_directory(dir / "empty");
    std::ofstream(dir / "empty/notes.txt") << "nothing";
    for (const std::string& path : {dir / "empty", dir / "missing", folder + "/a.pem"})
        EXPECT_EQ(CertificatesOfFolder(path), "") << path;
}
