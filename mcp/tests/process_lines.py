"""Lines from a child process's output, each awaited with a time-out."""
import os
import select
import time


class LineReader:
    def __init__(self, stream):
        self.stream = stream
        self.pending = b""

    def line(self, timeout=20.0):
        """The next line without its line feed, or None when none arrives in time or the output ends."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.stream], [], [], left)[0]:
                return None
            chunk = os.read(self.stream.fileno(), 65536)
            if not chunk:
                return None
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line.decode()
