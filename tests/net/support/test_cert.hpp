#pragma once
// Throw-away self-signed certificates for TLS tests, made with the openssl command-line tool
// in a temporary folder that the holder deletes. Test thread only.
#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

struct TestCert {
    std::string cert_pem;
    std::string key_pem;
    std::filesystem::path cert_path;  // what SSL_CERT_FILE points at to trust it
};

// A temporary folder that holds the certificates of one test.
class CertDir {
public:
    CertDir();
    ~CertDir();
    CertDir(const CertDir&) = delete;
    CertDir& operator=(const CertDir&) = delete;

    // `san` is an openssl subjectAltName value, e.g. "IP:127.0.0.1,DNS:localhost".
    TestCert make(const std::string& name, const std::string& san);

private:
    std::filesystem::path dir_;
};

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace testing_support
