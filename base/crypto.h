#pragma once
// Ownership of OpenSSL objects: one owning pointer type per object kind, each freed with its own
// free function. Make every OpenSSL object through these, e.g.
//
//   base::crypto::MdCtx ctx(EVP_MD_CTX_new());
//   if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) ...
//
// and add a line below for a kind not listed yet.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace base::crypto {

template <auto Free>
struct Freer {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};

// An owning pointer to an OpenSSL object of type T freed with Free.
template <class T, auto Free>
using Owned = std::unique_ptr<T, Freer<Free>>;

using Bio = Owned<BIO, BIO_free>;
using Bignum = Owned<BIGNUM, BN_free>;
using CipherCtx = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using MdCtx = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using MacCtx = Owned<EVP_MAC_CTX, EVP_MAC_CTX_free>;
using Mac = Owned<EVP_MAC, EVP_MAC_free>;
using Pkey = Owned<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtx = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using ParamBld = Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using Params = Owned<OSSL_PARAM, OSSL_PARAM_free>;
using Cert = Owned<X509, X509_free>;
using CertExtension = Owned<X509_EXTENSION, X509_EXTENSION_free>;

// A key shared by several owners (copies of a key object); null stays null.
inline std::shared_ptr<EVP_PKEY> ShareKey(Pkey key) { return std::shared_ptr<EVP_PKEY>(std::move(key)); }

}  // namespace base::crypto
