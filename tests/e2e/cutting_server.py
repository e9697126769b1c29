"""A web server that cuts the body of its first answers at random offsets, cleanly or with a
reset, then serves the file whole. HEAD and single ranges 'bytes=N-' are supported."""
import os, random, socket, struct, sys, threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

path, port_file, cuts = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(path, "rb").read()
state = {"cuts_left": cuts, "requests": 0}
lock = threading.Lock()
rng = random.Random(int(os.environ.get("NVR_CUT_SEED", "1234")))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _range_start(self):
        r = self.headers.get("Range")
        if not r:
            return 0
        assert r.startswith("bytes=") and r.endswith("-"), r
        return int(r[6:-1])

    def do_HEAD(self):
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("ETag", '"v1"')
        self.end_headers()

    def do_GET(self):
        start = self._range_start()
        body = data[start:]
        with lock:
            state["requests"] += 1
            cut = state["cuts_left"] > 0 and len(body) > 1
            if cut:
                state["cuts_left"] -= 1
            offset = rng.randrange(1, len(body)) if cut else len(body)
            reset = cut and rng.random() < 0.5
        self.send_response(206 if start else 200)
        if start:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
        self.send_header("Content-Length", str(len(body)))
        self.send_header("ETag", '"v1"')
        self.end_headers()
        self.wfile.write(body[:offset])
        self.wfile.flush()
        if cut:
            if reset:
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
