/*
 * Tests call StartService, then Get or Send, which step the engine until the request is done, so
 * test code reads as if requests were synchronous.
 */
#pragma once
// Test fixture: a fresh engine and an account service on an ephemeral port, reached with the
// engine's web requests.
#include <memory>

#include "engine/testing/engine_test_support.h"
#include "engine/web/web_request.h"
#include "tools/account_service/account_service.h"

namespace account_service::test_support {

class ServiceTest : public engine::test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Static setting that outlives one test, so TearDown puts it back.
    previous_ca_ = engine::WebRequest::CertificateAuthorityFile();
  }
  void TearDown() override {
    // Null when the test never called StartService.
    if (service) service->Stop();
    service.reset();
    engine::WebRequest::SetCertificateAuthorityFile(previous_ca_);
    EngineTest::TearDown();
  }

  // The returned reference is valid until TearDown or another call replaces the service.
  AccountService& StartService(Options options = {}) {
    service = std::make_unique<AccountService>(std::move(options));
    service->Start();
    return *service;
  }

  std::shared_ptr<engine::WebRequest> Send(std::shared_ptr<engine::WebRequest> req) {
    req->SendWebRequest();
    // EXPECT rather than ASSERT: if stepping gives up, the failure is recorded and the unfinished
    // request is still returned.
    EXPECT_TRUE(StepUntil([&] { return req->isDone(); })) << req->url();
    return req;
  }
  std::shared_ptr<engine::WebRequest> Get(const std::string& url) { return Send(engine::WebRequest::Get(url)); }

  std::unique_ptr<AccountService> service;

 private:
  std::string previous_ca_;
};

}  // namespace account_service::test_support
