#pragma once
// Test fixture: a fresh engine and an account service on an ephemeral port, reached with the
// engine's web requests.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "engine/test_support/engine_fixture.h"
#include "engine/web/web_request.h"
#include "tools/account_service/account_service.h"

namespace account_service::testing {

class ServiceTest : public engine::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    previous_ca_ = engine::WebRequest::CertificateAuthorityFile();
  }
  void TearDown() override {
    if (service) service->Stop();
    service.reset();
    engine::WebRequest::SetCertificateAuthorityFile(previous_ca_);
    EngineTest::TearDown();
  }

  AccountService& StartService(Options options = {}) {
    service = std::make_unique<AccountService>(std::move(options));
    service->Start();
    return *service;
  }

  // Steps frames without moving the engine clock until the predicate holds; bounded in frames
  // and real time.
  bool StepUntil(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int frame = 0; frame < 20000 && std::chrono::steady_clock::now() < until; ++frame) {
      if (done()) return true;
      Step(0.0f, 0.0f);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return done();
  }

  std::shared_ptr<engine::WebRequest> Send(std::shared_ptr<engine::WebRequest> req) {
    req->SendWebRequest();
    EXPECT_TRUE(StepUntil([&] { return req->isDone(); })) << req->url();
    return req;
  }
  std::shared_ptr<engine::WebRequest> Get(const std::string& url) { return Send(engine::WebRequest::Get(url)); }

  std::unique_ptr<AccountService> service;

 private:
  std::string previous_ca_;
};

}  // namespace account_service::testing
