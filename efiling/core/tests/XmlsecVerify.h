// The tests' check of an enveloping signature: libxmlsec1 verifies it with a given public key. Shared by
// the signature tests over PKCS#12 files and over a PKCS#11 token, so xmlsec is set up once per process.
#pragma once

#include <libxml/parser.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <string>

namespace kv {

// True when xmlsec verifies the enveloping signature with the given public key.
inline bool XmlsecVerifies(const std::string& xml, const std::string& publicPem) {
  static const bool initialised = [] {
    xmlSecInit();
    xmlSecOpenSSLAppInit(nullptr);
    xmlSecOpenSSLInit();
    xmlSecErrorsDefaultCallbackEnableOutput(0);  // the failing cases are expected to fail
    return true;
  }();
  (void)initialised;
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET);
  if (!doc) return false;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  const xmlChar* ids[] = {BAD_CAST "Id", nullptr};
  xmlSecAddIDs(doc, root, ids);
  xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
  ctx->signKey = xmlSecOpenSSLAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(publicPem.data()),
                                               static_cast<xmlSecSize>(publicPem.size()), xmlSecKeyDataFormatPem,
                                               nullptr, nullptr, nullptr);
  bool ok = ctx->signKey && xmlSecDSigCtxVerify(ctx, root) == 0 && ctx->status == xmlSecDSigStatusSucceeded;
  xmlSecDSigCtxDestroy(ctx);
  xmlFreeDoc(doc);
  return ok;
}

}  // namespace kv
