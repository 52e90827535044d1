#pragma once
// The local account service: answers the account service's "/ums/" endpoints, the "/task/"
// paths from the root, the geolocation endpoint and the log service's GET, on 127.0.0.1 over
// HTTP or HTTPS. State lives in memory; every request is recorded; answers can be scripted per
// path (status and body, a stall, a dropped connection, a truncated body, a body that is not
// JSON).
//
//   account_service::AccountService service;
//   int port = service.Start();                      // ephemeral port
//   service.Script("/ums/api/login", ScriptedAnswer::Status(401).Times(1));
//   ... service.Requests() ...
//
// Routes live in feature files that register into the route table (see routes.h). Handlers run
// one at a time under the service's lock, so they may use the context's state freely.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/account_service/sample_data.h"

namespace account_service {

struct Options {
  int port = 0;          // 0: an ephemeral port
  std::string certFile;  // with keyFile: HTTPS (PEM files)
  std::string keyFile;
  int threads = 32;             // worker threads (one per connection being served)
  bool keepAlive = false;       // keep connections open between answers (each idle one holds a
                                // worker, and Stop waits up to 5 s for idle ones)
  std::string appId;            // the expected "appid"; empty accepts any
  std::string verboseDeviceId;  // the init answer's "random" (switches a device's detail log on)
  int64_t serverTimeOffset = 0;  // seconds added to the host clock for the server time
  bool logRequests = false;      // one line per request on stdout: verb, path, status (no values)
  size_t maxBodyBytes = 8u << 20;
  SampleData data = SampleData::Demo();
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// One received request as the service saw it.
struct Request {
  std::string verb;    // "GET", "POST", "DELETE"
  std::string path;    // decoded path, e.g. "/ums/api/initpros"
  std::string target;  // the raw request target, query included
  Fields fields;       // query fields, then form fields, decoded, in the order sent
  std::string body;
  std::string contentType;

  // The first value of the field, if sent.
  std::optional<std::string> Field(std::string_view name) const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  Fields headers;

  static Reply Json(const nlohmann::json& value, int status = 200);
  // {"success": ..., "error": code, "message": ...}: the service's plain result.
  static Reply Result(bool success, int error, std::string message, int status = 200);
};

// What a scripted path answers in place of (or before) its route.
struct ScriptedAnswer {
  enum class Kind {
    Reply,     // the given status, body and headers
    Stall,     // hold the answer back for stallSeconds (or until Stop), then answer normally
    Drop,      // close the connection without answering
    Truncate,  // send the headers and half the normal body, then close
    NotJson,   // 200 with an HTML body
  };
  Kind kind = Kind::Reply;
  Reply reply;
  double stallSeconds = 0;
  int times = -1;  // how many requests it answers; -1: every one until cleared

  static ScriptedAnswer With(Reply reply);
  static ScriptedAnswer Status(int status, std::string body = "");
  static ScriptedAnswer Stall(double seconds);
  static ScriptedAnswer Drop();
  static ScriptedAnswer Truncate();
  static ScriptedAnswer NotJson();
  ScriptedAnswer& Times(int n) {
    times = n;
    return *this;
  }
};

// What a route handler sees besides its request.
class ServiceContext {
 public:
  explicit ServiceContext(const Options& options) : options_(options), data_(options.data) {}
  const Options& options() const { return options_; }
  SampleData& data() { return data_; }
  // Unix seconds of the service's clock.
  int64_t ServerSeconds() const;
  // "http://127.0.0.1:<port>" (https when serving TLS) once started; "" before.
  const std::string& BaseUrl() const { return base_url_; }
  void SetBaseUrl(std::string url) { base_url_ = std::move(url); }
  // One T per service, made on first use: each feature keeps its own in-memory state.
  template <class T>
  T& State() {
    auto& slot = states_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *std::static_pointer_cast<T>(slot);
  }

 private:
  const Options& options_;
  SampleData data_;
  std::string base_url_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

using RouteHandler = std::function<Reply(const Request&, ServiceContext&)>;

class RouteTable {
 public:
  // Replaces a route with the same verb and path.
  void Add(std::string verb, std::string path, RouteHandler handler);
  // A route for every path under `prefix` that has no exact route (the longest prefix wins).
  void AddPrefix(std::string verb, std::string prefix, RouteHandler handler);
  const RouteHandler* Find(const std::string& verb, const std::string& path) const;
  bool HasPath(const std::string& path) const;

 private:
  std::map<std::pair<std::string, std::string>, RouteHandler> routes_;
  std::map<std::pair<std::string, std::string>, RouteHandler> prefixes_;
};

class AccountService {
 public:
  // The routes of routes.h are registered at once.
  explicit AccountService(Options options = {});
  ~AccountService();
  AccountService(const AccountService&) = delete;
  AccountService& operator=(const AccountService&) = delete;

  // Binds 127.0.0.1 and serves on a thread; returns the bound port. Throws std::runtime_error
  // when the port is taken or the certificate cannot be loaded, std::logic_error when running.
  int Start();
  // Stops serving; stalled answers end at once. Start may be called again.
  void Stop();
  bool running() const;
  int port() const;
  bool https() const;
  std::string BaseUrl() const;  // "http://127.0.0.1:<port>" (https when serving TLS)
  std::string UmsUrl() const;   // BaseUrl() + "/ums/"

  std::vector<Request> Requests() const;
  size_t RequestCount() const;
  void ClearRequests();

  // Scripted answers for a path are used in the order added; one with a count goes away when
  // used up.
  void Script(std::string path, ScriptedAnswer answer);
  void ClearScripts();

  void AddRoute(std::string verb, std::string path, RouteHandler handler);
  // Runs fn under the service's lock (to read or seed feature state).
  void Inspect(const std::function<void(ServiceContext&)>& fn);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// application/x-www-form-urlencoded decoding ("+" is a space, "%XX" a byte).
std::string FormDecode(std::string_view text);
Fields ParseFields(std::string_view text);

}  // namespace account_service
