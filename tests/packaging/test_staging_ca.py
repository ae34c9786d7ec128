"""A test build that trusts a staging server's private CA
(QUORVIN_UPDATE_TEST_CA), run as a tester runs it: configured with that CA
and an update address on loopback, built, started under Xvfb with a
session bus of its own, and watched as its update check at start reaches
the staging server (the server logs the manifest request, which only a
completed TLS handshake gets to). The same executable refuses a server
whose certificate comes from another private CA: what it trusts beyond the
system store is that one CA, nothing more. The build is real, so the test
takes a minute or more."""
import os
import select
import shutil
import signal
import socket
import subprocess
import time

import pytest

from conftest import BUILD_DIR, SOURCE_DIR, make_key, run

DEMO = BUILD_DIR / "demo" / "quorvin-demo"
MANIFEST = "/storage/v1/object/public/desktop-app-releases/latest.json"
FAILURE_PREFIX = "[updater] check failed: "


def make_ca(directory, name):
    """A private CA and a server certificate it signed for 127.0.0.1."""
    directory.mkdir(parents=True)
    ca_key, ca, key, csr, cert = (directory / n for n in ["ca.key", "ca.pem", "server.key", "server.csr",
                                                           "server.pem"])
    ext = directory / "server.ext"
    ext.write_text("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    for command in [
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
         ca_key, "-out", ca, "-days", "2", "-subj", f"/CN={name}", "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
        ["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key,
         "-out", csr, "-subj", "/CN=127.0.0.1"],
        ["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
         "-days", "2", "-extfile", ext],
    ]:
        result = run(command)
        assert result.returncode == 0, result.stderr
    return ca, cert, key


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.fixture(scope="module")
def staging(tmp_path_factory):
    """The staging CA, the test build that trusts it, and its update port."""
    top = tmp_path_factory.mktemp("staging")
    ca, cert, key = make_ca(top / "staging-ca", "Staging CA")
    other = make_ca(top / "other-ca", "Another CA")
    pub, _ = make_key(top / "keys")
    port = free_port()
    build = top / "build"
    configured = run(["cmake", "-S", SOURCE_DIR, "-B", build, "-G", "Ninja",
                      "-DQUORVIN_SERVICE_URL=https://127.0.0.1:9",
                      f"-DQUORVIN_UPDATE_URL=https://127.0.0.1:{port}",
                      f"-DQUORVIN_UPDATER_PUBKEY={run(['base64', '-w0', pub]).stdout}",
                      f"-DQUORVIN_UPDATE_TEST_CA={ca}"])
    assert configured.returncode == 0, configured.stderr
    built = run(["cmake", "--build", build, "--target", "quorvin", "-j", str(min(6, os.cpu_count() or 1))])
    assert built.returncode == 0, built.stdout[-4000:]
    return {"app": build / "src/quorvin", "port": port, "staging": (cert, key), "other": other[1:], "top": top}


def serve(top, port, cert, key):
    """The demo server as the staging update server, answering the
    manifest with a text that is no manifest, so the check ends with a line
    of its own after the request."""
    releases = top / "releases"
    (releases / MANIFEST.strip("/")).parent.mkdir(parents=True, exist_ok=True)
    (releases / MANIFEST.strip("/")).write_text("not a manifest")
    log = top / f"requests-{time.monotonic_ns()}"
    log.write_text("")
    server = subprocess.Popen([DEMO, "--port", str(port), "--cert", cert, "--key", key, "--log", log,
                               "--static", releases, "--static-prefix", "/"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    assert server.stdout.readline().startswith("listening on")
    return server, log


def updater_line(app):
    """Starts the build under Xvfb with its own session bus and returns the
    updater's line on standard error (bounded wait), then stops it."""
    process = subprocess.Popen(["xvfb-run", "-a", "dbus-run-session", "--", app], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        end = time.monotonic() + 60
        while time.monotonic() < end:
            ready, _, _ = select.select([process.stderr], [], [], end - time.monotonic())
            if not ready:
                break
            line = process.stderr.readline()
            if not line:
                break
            if line.startswith(FAILURE_PREFIX):
                return line.rstrip("\n")
        raise AssertionError("the updater printed no line within 60 seconds")
    finally:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(10)


@pytest.mark.skipif(not shutil.which("xvfb-run"), reason="needs xvfb-run (package xvfb)")
def test_a_test_build_reaches_the_staging_server_it_trusts(staging):
    server, log = serve(staging["top"], staging["port"], *staging["staging"])
    try:
        line = updater_line(staging["app"])
    finally:
        server.terminate()
        server.wait(10)
    requests = log.read_text().splitlines()
    assert any(request.startswith(f"GET {MANIFEST}") for request in requests), (line, requests)
    assert "certificate" not in line, line


@pytest.mark.skipif(not shutil.which("xvfb-run"), reason="needs xvfb-run (package xvfb)")
def test_a_server_of_another_private_ca_is_refused(staging):
    server, log = serve(staging["top"], staging["port"], *staging["other"])
    try:
        line = updater_line(staging["app"])
    finally:
        server.terminate()
        server.wait(10)
    # The line comes after the refused handshake: nothing was requested.
    assert log.read_text().splitlines() == [], line
    assert "certificate" in line.lower() or "SSL" in line, line
