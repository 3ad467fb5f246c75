"""A `dravik mcp` child spoken to as a coding agent's client does: JSON-RPC
over standard input and output, one message per line, initialized at a
protocol revision every dravik since the first one speaks.

One request at a time; not thread-safe.
"""
import json
import selectors
import subprocess

PROTOCOL_REVISION = "2025-11-25"


class McpError(Exception):
    pass


class McpClient:
    def __init__(self, dravik, env, timeout=600):
        """Starts `dravik mcp` with the environment `env`; its diagnostics go
        to this process's standard error."""
        self.timeout = timeout
        self.next_id = 0
        self.child = subprocess.Popen([dravik, "mcp"], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, env=env)
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.child.stdout, selectors.EVENT_READ)
        self.buffer = b""
        self.request("initialize", {"protocolVersion": PROTOCOL_REVISION, "capabilities": {},
                                    "clientInfo": {"name": "agent_lookups", "version": "1"}})
        self.send({"jsonrpc": "2.0", "method": "notifications/initialized"})

    def send(self, message):
        self.child.stdin.write(json.dumps(message).encode() + b"\n")
        self.child.stdin.flush()

    def read_line(self):
        while b"\n" not in self.buffer:
            if not self.selector.select(self.timeout):
                raise McpError(f"no answer from dravik mcp within {self.timeout} s")
            chunk = self.child.stdout.read1(1 << 16)
            if not chunk:
                raise McpError("dravik mcp closed its output")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line

    def request(self, method, params):
        """The result of one request; McpError for a JSON-RPC error."""
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        while True:
            message = json.loads(self.read_line())
            if message.get("id") != self.next_id:
                continue  # a notification or a request of the server's
            if "error" in message:
                raise McpError(f"{method}: {message['error']}")
            return message["result"]

    def call_tool(self, name, arguments):
        """The CallToolResult of tools/call: what the agent receives."""
        return self.request("tools/call", {"name": name, "arguments": arguments})

    def close(self):
        self.child.stdin.close()
        try:
            self.child.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.child.terminate()
            self.child.wait()
