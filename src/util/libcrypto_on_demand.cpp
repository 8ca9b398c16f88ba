// The OpenSSL functions the program calls, forwarding to libcrypto opened on first use: only an
// update's install hashes anything, and the library is large to load at every start.

// Hidden: these stand-ins serve this program's own calls. Exported, they would also take the calls
// that another copy of the library, linked by something else, makes to its own functions.
#pragma GCC visibility push(hidden)
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#pragma GCC visibility pop

#include "util/on_demand_library.h"

static_assert(OPENSSL_VERSION_MAJOR == 3, "the library opened below is OpenSSL 3's");

namespace {

vireo::OnDemandLibrary& libcrypto() {
    static vireo::OnDemandLibrary library("libcrypto.so.3");
    return library;
}

}  // namespace

// Without the library every call fails as OpenSSL's own failures do: null objects and 0.
extern "C" {

const EVP_MD* EVP_sha256() {
    auto* real = VIREO_ON_DEMAND(libcrypto(), EVP_sha256);
    return real ? real() : nullptr;
}

EVP_MD_CTX* EVP_MD_CTX_new() {
    auto* real = VIREO_ON_DEMAND(libcrypto(), EVP_MD_CTX_new);
    return real ? real() : nullptr;
}

void EVP_MD_CTX_free(EVP_MD_CTX* context) {
    if (auto* real = VIREO_ON_DEMAND(libcrypto(), EVP_MD_CTX_free))
        real(context);
}

int EVP_DigestInit_ex(EVP_MD_CTX* context, const EVP_MD* type, ENGINE* engine) {
    auto* real = VIREO_ON_DEMAND(libcrypto(), EVP_DigestInit_ex);
    return real ? real(context, type, engine) : 0;
}

int EVP_DigestUpdate(EVP_MD_CTX* context, const void* data, size_t count) {
    auto* real = VIREO_ON_DEMAND(libcrypto(), EVP_DigestUpdate);
    return real ? real(context, data, count) : 0;
}

int EVP_DigestFinal_ex(EVP_MD_CTX* context, unsigned char* digest, unsigned int* size) {
    auto* real = VIREO_ON_DEMAND(libcrypto(), EVP_DigestFinal_ex);
    return real ? real(context, digest, size) : 0;
}

int EVP_Digest(const void* data, size_t count, unsigned char* digest, unsigned int* size, const EVP_MD* type,
               ENGINE* engine) {
    auto* real = VIREO_ON_DEMAND(libcrypto(), EVP_Digest);
    return real ? real(data, count, digest, size, type, engine) : 0;
}

}  // extern "C"
