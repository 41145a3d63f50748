/*
 * Makes short-lived certificates by running the openssl tool through the shell, and overrides
 * environment variables for one scope. The certificate and key files are written to a unique
 * temporary folder, read back as PEM text and removed with the folder, so a returned path is good
 * only while its CertDir lives.
 */
#include "net/support/test_cert.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

CertDir::CertDir() {
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "gravlin-tls-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

CertDir::~CertDir() {
    // The error_code overload does not throw on a failed delete, which would end the program in a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

TestCert CertDir::make(const std::string& name, const std::string& san) {
    auto cert = dir_ / (name + ".crt");
    auto key = dir_ / (name + ".key");
    // An EC key keeps generation fast; the CN plays no part, the subjectAltName decides.
    std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
                      " -subj /CN=gravlin-test -addext 'subjectAltName=" + san + "'" +
                      " -keyout '" + key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    return TestCert{slurp(cert), slurp(key), cert};
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    // Copied before setenv, which may invalidate the pointer. An unset variable leaves `old_`
    // empty and is unset again later, not set to "".
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

}  // namespace testing_support
