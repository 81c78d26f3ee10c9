# Sourced by the scripts that run a relay against plomir-testserver.
# serverPort OUTPUT: waits until the test server started in the background with its output in
# OUTPUT says where it listens, and prints the port; prints nothing when it never does.
serverPort() {
  for _ in $(seq 100); do grep -q "listening on port" "$1" 2>/dev/null && break; sleep 0.05; done
  sed -n 's/^listening on port //p' "$1"
}

# freePort: a loopback port nothing listens on at this moment.
freePort() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
