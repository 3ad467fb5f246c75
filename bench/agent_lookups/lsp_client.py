"""A language server spoken to as an editor does: JSON-RPC with
Content-Length headers over the server's standard input and output.

The client answers what a server asks of it with empty values (no
configuration, progress tokens accepted), opens each document once before asking about it, and
waits for one answer at a time; not thread-safe.
"""
import json
import selectors
import subprocess
from pathlib import Path
from urllib.parse import unquote

LANGUAGE_IDS = {".py": "python", ".pyi": "python", ".ts": "typescript",
                ".tsx": "typescriptreact", ".js": "javascript", ".mjs": "javascript",
                ".cjs": "javascript", ".jsx": "javascriptreact", ".mts": "typescript",
                ".cts": "typescript"}


class LspError(Exception):
    pass


class LspClient:
    def __init__(self, command, root, initialization_options=None, timeout=300):
        """Starts `command` and initializes it for the workspace `root`."""
        self.root = Path(root).resolve()
        self.timeout = timeout
        self.next_id = 0
        self.opened = set()
        self.child = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, cwd=self.root)
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.child.stdout, selectors.EVENT_READ)
        self.buffer = b""
        capabilities = {
            "textDocument": {
                "references": {},
                "callHierarchy": {"dynamicRegistration": False},
                "synchronization": {"didSave": False},
            },
            "workspace": {"configuration": True, "workspaceFolders": True},
            "window": {"workDoneProgress": True},
        }
        self.request("initialize", {
            "processId": None, "rootUri": self.root.as_uri(), "capabilities": capabilities,
            "workspaceFolders": [{"uri": self.root.as_uri(), "name": self.root.name}],
            "initializationOptions": initialization_options or {}})
        self.notify("initialized", {})

    def uri(self, path):
        return (self.root / path).as_uri()

    def path(self, uri):
        """The repository path of `uri`, or None for a file outside it."""
        if not uri.startswith("file://"):
            return None
        file = Path(unquote(uri[len("file://"):]))
        try:
            return file.resolve().relative_to(self.root).as_posix()
        except ValueError:
            return None

    def send(self, message):
        body = json.dumps(message).encode()
        self.child.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.child.stdin.flush()

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def read_message(self):
        while True:
            header_end = self.buffer.find(b"\r\n\r\n")
            if header_end >= 0:
                headers = self.buffer[:header_end].decode("ascii").split("\r\n")
                length = next(int(h.split(":", 1)[1]) for h in headers
                              if h.lower().startswith("content-length:"))
                start = header_end + 4
                if len(self.buffer) >= start + length:
                    body = self.buffer[start:start + length]
                    self.buffer = self.buffer[start + length:]
                    return json.loads(body)
            if not self.selector.select(self.timeout):
                raise LspError(f"no answer from the language server within {self.timeout} s")
            chunk = self.child.stdout.read1(1 << 16)
            if not chunk:
                raise LspError("the language server closed its output")
            self.buffer += chunk

    def answer_server(self, message):
        """Answers a request of the server's with an empty value."""
        method = message["method"]
        if method == "workspace/configuration":
            result = [None for _ in message["params"].get("items", [])]
        elif method == "workspace/workspaceFolders":
            result = [{"uri": self.root.as_uri(), "name": self.root.name}]
        else:
            result = None
        self.send({"jsonrpc": "2.0", "id": message["id"], "result": result})

    def request(self, method, params):
        """The result of one request; LspError for an error answer."""
        self.next_id += 1
        wanted = self.next_id
        self.send({"jsonrpc": "2.0", "id": wanted, "method": method, "params": params})
        while True:
            message = self.read_message()
            if "method" in message and "id" in message:
                self.answer_server(message)
            elif message.get("id") == wanted:
                if "error" in message:
                    raise LspError(f"{method}: {message['error']}")
                return message.get("result")

    def open(self, path):
        if path in self.opened:
            return
        self.opened.add(path)
        text = (self.root / path).read_text(encoding="utf-8", errors="replace")
        language = LANGUAGE_IDS.get(Path(path).suffix, "plaintext")
        self.notify("textDocument/didOpen", {"textDocument": {
            "uri": self.uri(path), "languageId": language, "version": 1, "text": text}})

    def close(self):
        try:
            self.request("shutdown", None)
            self.notify("exit", None)
            self.child.wait(timeout=30)
        except (LspError, OSError, subprocess.TimeoutExpired):
            self.child.kill()
            self.child.wait()
