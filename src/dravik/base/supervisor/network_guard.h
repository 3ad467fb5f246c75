// Keeping a local HTTP server that the supervisor starts out of reach of web
// pages (the rules of kPrivateNetworkVariable in supervisor_protocol.h).
//
// The program gets a network of its own, holding only a loopback device,
// where it listens on 127.0.0.1:<port>. The supervisor listens on the same
// address of its caller's network and passes each request of a connection
// on to the program only when its head names the host 127.0.0.1 or
// localhost in exactly one Host header, carries no Origin but the server's
// own (http://127.0.0.1:<port> or http://localhost:<port>), and frames its
// body by one Content-Length (or has none), as the dashboard's guard
// requires. A refused request never reaches the program: the answers to the
// requests before it are passed back, then a 403 answer, and the
// connection is closed. A page that reaches the port under a name of its
// own (DNS rebinding) sends that name as Host, so none of its requests
// reaches the program, the first of a connection or a later one.
#pragma once

namespace dravik::process::supervisor {

// What prepare_network_guard() did.
struct NetworkGuard {
  int listener = -1;  // the supervisor's listening socket, or -1 for none
  int port = 0;
};

// Reads kPrivateNetworkVariable from the environment (and removes it). When
// set, listens on 127.0.0.1:<port> of the current network, then moves this
// process into a network of its own with its loopback device up, so that
// the program started after it listens there. Where the kernel refuses a
// network of its own, the program keeps the current one and listens on the
// port itself (a warning on standard error says so). Returns false, after
// writing why on standard error, when the port cannot be listened on.
// REQUIRES: called once, before any thread is started.
bool prepare_network_guard(NetworkGuard& guard);

// Takes one waiting connection off `guard.listener` and passes it on from a
// thread of its own. Never blocks.
void accept_guarded(const NetworkGuard& guard);

}  // namespace dravik::process::supervisor
