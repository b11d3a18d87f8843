"""Requests of mixed methods and body framings on one http.client connection; prints "ok" or what went wrong."""
import http.client
import random
import sys


def main(port):
    rng = random.Random(18)
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    first_socket = None
    for i in range(200):
        method = rng.choice(["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"])
        size = 0 if rng.random() < 0.15 else min(1 << 20, int(2 ** rng.uniform(0, 20)))
        if i == 0:
            size = 1 << 20
        body = rng.randbytes(size)
        chunked = rng.random() < 0.5
        if chunked:
            pieces = [body[j:j + 65536] for j in range(0, len(body), 65536)]
            connection.request(method, f"/body?{i}", body=iter(pieces), encode_chunked=True)
        else:
            connection.request(method, f"/body?{i}", body=body, headers={"Content-Length": str(size)})
        response = connection.getresponse()
        answer = response.read()
        if response.status != 200:
            return f"request {i}: status {response.status}"
        if method == "HEAD":
            if answer or response.getheader("Content-Length") != str(size):
                return f"request {i}: HEAD answer {len(answer)} bytes, length {response.getheader('Content-Length')}"
        elif answer != body:
            return f"request {i} ({method}, {size} bytes, chunked {chunked}): echo differs ({len(answer)} bytes)"
        if response.getheader("Connection") != "keep-alive":
            return f"request {i}: Connection {response.getheader('Connection')}"
        if first_socket is None:
            first_socket = connection.sock
        elif connection.sock is not first_socket:
            return f"request {i}: the connection was opened again"
    connection.close()
    return "ok"


if __name__ == "__main__":
    print(main(int(sys.argv[1])))
