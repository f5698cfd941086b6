/*
 * Decides whether a page's call may run, hands it to the command that takes it, and builds the
 * scripts sent to pages. A call passes refusal() first and run() second; they are separate so that
 * a transport can refuse a call before reading its body, using body_limit() for the size. Answers
 * go through the call's responder, at once or later. The text helpers word argument failures alike
 * for all commands, while body_script() and event_script() supply the page's side of the bridge.
 */
#include "framework/bridge.h"

#include "framework/protocol.h"

namespace fw {

namespace {

std::string not_found_text(const Call& call) { return "Command " + call.command + " not found"; }

constexpr std::string_view kSomethingWentWrong = "Something went wrong. Please try again.";

}  // namespace

std::optional<Reply> Bridge::refusal(Call& call) const {
  // Only the program's own pages may call anything: a remote page in a window is refused.
  if (call.origin != kAppOrigin)
    return Reply::refused("Command " + call.command + " not allowed: the page is not the application's own");
  // Registered plugin commands count as known without asking known_, which therefore has to
  // recognise only the remaining names. When known_ is not set, an unknown name passes here and
  // gets its 404 from run() instead.
  if (known_ && !has_plugin_command(call.command) && !known_(call.command)) return Reply::not_found(not_found_text(call));
  try {
    if (authorizer_)
      if (auto allowed = authorizer_(call); !allowed) return Reply::refused(allowed.error());
  } catch (const std::exception&) {
    // A check that throws still stops the call, but as a failed command and not as a refusal. The
    // exception's own text is not shown to the page.
    return Reply::fail(std::string(kSomethingWentWrong));
  }
  return std::nullopt;
}

void Bridge::run(Call& call, const ResponderPtr& r) const {
  // No exception of a command reaches the transport; the page gets a plain sentence.
  try {
    // A name starting with "plugin:" is looked up among the plugins alone and never reaches the
    // program's handler. A handler that returns false has not taken the call, which then falls
    // through to the 404 below; one that returns true must answer through r, now or later.
    if (call.command.starts_with("plugin:")) {
      if (auto it = plugins_.find(call.command); it != plugins_.end() && it->second.handler(call, r)) return;
    } else if (handler_ && handler_(call, r)) {
      return;
    }
  } catch (const std::exception&) {
    // If the handler had already answered before it threw, this has no effect, since a responder
    // settles only once. Exceptions thrown later, in work the handler started on another thread,
    // do not arrive here.
    r->fail(std::string(kSomethingWentWrong));
    return;
  }
  r->reply(Reply::not_found(not_found_text(call)));
}

void Bridge::dispatch(Call& call, const ResponderPtr& r) const {
  if (auto refused = refusal(call)) {
    r->reply(std::move(*refused));
    return;
  }
  run(call, r);
}

// JSON bodies have the same limit for every command, 4 << 20 = 4194304 bytes; only raw bodies can
// have one of their own.
std::size_t Bridge::body_limit(std::string_view command, bool raw) const {
  if (!raw) return kMaxArgsBodyBytes;
  if (auto it = plugins_.find(command); it != plugins_.end()) return it->second.max_raw_body;
  // An unregistered "plugin:" name gets the default limit without asking the program's callback,
  // which deals with the program's own commands.
  return raw_body_limit_ && !command.starts_with("plugin:") ? raw_body_limit_(command) : kMaxArgsBodyBytes;
}

// The result is a view into the argument, so it lives no longer than the text passed in. A name
// without a bar comes back whole.
std::string_view command_short_name(std::string_view command) {
  auto bar = command.rfind('|');
  return bar == std::string_view::npos ? command : command.substr(bar + 1);
}

std::string describe_json(const nlohmann::json& v) {
  using t = nlohmann::json::value_t;
  // The replace handler puts a substitute character in place of invalid UTF-8, where the default
  // would throw while an error text is being built.
  auto text = [&] { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
  switch (v.type()) {
    case t::null: return "null";
    case t::boolean: return "boolean `" + text() + "`";
    case t::number_integer:
    case t::number_unsigned: return "integer `" + text() + "`";
    case t::number_float: return "floating point `" + text() + "`";
    // No backquotes here, since dump() already adds double quotes: the text hi gives string "hi",
    // while the number 5 gives integer `5`. Arrays and objects are named without their contents,
    // which keeps the message short.
    case t::string: return "string " + text();
    case t::array: return "sequence";
    case t::object: return "map";
    default: return "value";
  }
}

std::string missing_arg_text(std::string_view command, std::string_view key) {
  std::string c(command_short_name(command)), k(key);
  return "invalid args `" + k + "` for command `" + c + "`: command " + c + " missing required key " + k;
}

// For command "plugin:a|save", key "count", the JSON text "x" and expected "u32" the result reads:
// invalid args `count` for command `save`: invalid type: string "x", expected u32.
std::string wrong_arg_text(std::string_view command, std::string_view key, const nlohmann::json& v,
                           std::string_view expected) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_short_name(command)) +
         "`: invalid type: " + describe_json(v) + ", expected " + std::string(expected);
}

std::string raw_arg_text(std::string_view command, std::string_view key) {
  std::string c(command_short_name(command)), k(key);
  return "invalid args `" + k + "` for command `" + c + "`: command " + c + " expected a value for key " + k +
         " but the IPC call used a bytes payload";
}

// The script is built on the first call and kept in a static, so the returned view stays valid
// while the program runs.
std::string_view body_script() {
  // Runs in every frame before the page's own scripts, and first in every worker such a frame
  // starts from its own origin (the engine runs no frame script there): a worker's Blob body
  // would otherwise reach this process as a reference it cannot read. Only calls on the bridge
  // whose body is neither text nor bytes are touched: they go out as the body's bytes (with the
  // type the engine would have sent), read by the page itself within 15 s (a stream that never
  // ends fails its call then). A synchronous request cannot wait for that read and is refused.
  static const std::string script = [] {
    // The function patch is also turned back into source text and run inside classic workers. It
    // must therefore use only its parameter G, its own name and standard globals; a constant moved
    // outside it would be undefined there. In fetch, a Request object is always read into bytes
    // unless its method is GET or HEAD, because the kind of body it was made from can no longer be
    // seen. In XMLHttpRequest, the record made by open() is compared again once the bytes are
    // ready, so a request reopened meanwhile does not send the old body.
    std::string s = R"js((() => {
  const patch = function patch(G) {
    const isIpc = (url) => { try { return new URL(String(url), G.location.href).protocol === 'ipc:'; } catch (e) { return false; } };
    const plain = (b) => b === undefined || b === null || typeof b === 'string' || b instanceof ArrayBuffer ||
      ArrayBuffer.isView(b) || b instanceof URLSearchParams;
    const Req = G.Request, fetch0 = G.fetch, BODY_WAIT_S = 15, APP_ORIGIN = '@APP_ORIGIN@', PATCH_PATH = '@PATCH_PATH@';
    G.fetch = function fetch(input, init) {
      const fromRequest = input instanceof Req;
      if ((!fromRequest && plain(init ? init.body : undefined)) || !isIpc(fromRequest ? input.url : input))
        return Reflect.apply(fetch0, this, arguments);
      let req;
      try { req = new Req(input, init); } catch (e) { return Promise.reject(e); }
      if (req.method === 'GET' || req.method === 'HEAD') return Reflect.apply(fetch0, this, [req]);
      // A stream that never ends would hold the call for ever: past the wait, the call fails.
      const body = new Promise((done, fail) => {
        const timer = G.setTimeout(() => fail(new TypeError('The request body did not end within ' + BODY_WAIT_S + ' s.')), BODY_WAIT_S * 1000);
        req.arrayBuffer().then((b) => { G.clearTimeout(timer); done(b); }, (e) => { G.clearTimeout(timer); fail(e); });
      });
      return body.then((body) => Reflect.apply(fetch0, this, [req.url, {
        method: req.method, headers: req.headers, body, signal: req.signal, mode: req.mode,
        credentials: req.credentials, cache: req.cache, redirect: req.redirect, referrerPolicy: req.referrerPolicy}]));
    };
    if (G.XMLHttpRequest) {
      const X = G.XMLHttpRequest.prototype, open0 = X.open, send0 = X.send, header0 = X.setRequestHeader;
      const calls = new WeakMap();
      const isDocument = (b) => typeof G.Document === 'function' && b instanceof G.Document;
      X.open = function open(method, url) {
        calls.set(this, {ipc: isIpc(url), sync: arguments.length > 2 && !arguments[2], typed: false});
        return Reflect.apply(open0, this, arguments);
      };
      X.setRequestHeader = function setRequestHeader(name) {
        const call = calls.get(this);
        if (call && String(name).toLowerCase() === 'content-type') call.typed = true;
        return Reflect.apply(header0, this, arguments);
      };
      X.send = function send(body) {
        const call = calls.get(this);
        if (!call || !call.ipc || plain(body) || isDocument(body)) return Reflect.apply(send0, this, arguments);
        if (call.sync) throw new DOMException('A synchronous request cannot send this body to the desktop.', 'NotSupportedError');
        const res = new Response(body), type = res.headers.get('content-type');
        if (type && !call.typed) Reflect.apply(header0, this, ['Content-Type', type]);
        res.arrayBuffer().then((bytes) => { if (calls.get(this) === call) Reflect.apply(send0, this, [bytes]); })
          .catch(() => {});
      };
    }
    // A classic worker of this origin starts from a script that runs this patch, then its own: a
    // Blob's text follows the patch in the same script (its address may be revoked as soon as the
    // worker exists); an address is loaded with importScripts. A module worker of the program's
    // own pages starts from a module that imports this patch as the program serves it, then its
    // own module (static imports run in order, before any of the worker's code; a top-level await
    // there lost the messages sent meanwhile) or follows it with the Blob's text. Workers of other
    // kinds (data:, another origin) speak for no origin the bridge serves and are left as they are.
    const U = G.URL, create0 = U.createObjectURL, revoke0 = U.revokeObjectURL, blobs = new Map();
    U.createObjectURL = function createObjectURL(object) {
      const url = Reflect.apply(create0, this, arguments);
      if (object instanceof G.Blob) blobs.set(url, object);
      return url;
    };
    U.revokeObjectURL = function revokeObjectURL(url) {
      blobs.delete(String(url));
      return Reflect.apply(revoke0, this, arguments);
    };
    if (G.Worker) {
      const Worker0 = G.Worker, own = G.location.origin, source = '(' + patch + ')(self);\n';
      G.Worker = new Proxy(Worker0, {construct(target, args, newTarget) {
        let url = null;
        try { url = new U(String(args[0]), G.location.href).href; } catch (e) { /* the engine says why */ }
        if (!url || !(url.startsWith(own + '/') || url.startsWith('blob:' + own + '/')))
          return Reflect.construct(target, args, newTarget);
        const module = !!args[1] && typeof args[1] === 'object' && args[1].type === 'module';
        if (module && own !== APP_ORIGIN) return Reflect.construct(target, args, newTarget);
        const named = JSON.stringify(url), blob = blobs.get(url);
        const start = module ? ['import ' + JSON.stringify(own + PATCH_PATH) + ';\n', blob || 'import ' + named + ';\n']
          : [source, blob || 'self.importScripts = ((i0) => function importScripts(...u) {' +
             ' return Reflect.apply(i0, this, u.map((x) => new URL(String(x), ' + named + ').href)); })(self.importScripts);' +
             ' importScripts(' + named + ');'];
        const boot = Reflect.apply(create0, U, [new G.Blob(start, {type: 'text/javascript'})]);
        try {
          return Reflect.construct(target, [boot, ...Array.prototype.slice.call(args, 1)], newTarget);
        } catch (e) {
          // A policy that refuses blob: workers: the worker runs as it is, and the bridge refuses
          // the Blob bodies it cannot read.
          return Reflect.construct(target, args, newTarget);
        } finally {
          Reflect.apply(revoke0, U, [boot]);  // the worker holds its script from here on
        }
      }});
    }
  };
  patch(self);
})();)js";
    // Each mark stands exactly once in the script, and only its first occurrence is replaced. If a
    // mark were removed from the text, find() would return npos and replace() would throw. The
    // values land inside single-quoted JavaScript strings, so they must hold no quote, backslash
    // or line break.
    for (auto [mark, value] : {std::pair{std::string_view("@APP_ORIGIN@"), kAppOrigin}, std::pair{std::string_view("@PATCH_PATH@"), kBodyScriptPath}})
      s.replace(s.find(mark), mark.size(), value);
    return s;
  }();
  return script;
}

// Both values are written as JSON, which quotes and escapes them for use as JavaScript arguments:
// event "tick" with payload {"n":1} ends in dispatch("tick",{"n":1}). The leading test makes the
// script do nothing in a page that has not set up __quarnIpc, so such an event is dropped and not
// queued. Invalid UTF-8 is replaced in the payload only; the event name must be valid, or dump()
// throws.
std::string event_script(const std::string& event, const nlohmann::json& payload) {
  return "window.__quarnIpc&&window.__quarnIpc.dispatch(" + nlohmann::json(event).dump() + "," +
         payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

}  // namespace fw
