"""The deployer's values are checked when the build is configured: values
that could never work stop it with a clear message."""
import re

import pytest

from conftest import BUILD_DIR, SOURCE_DIR, run

DEMO_SERVICE = "https://localhost:8443"
DEMO_UPDATES = "https://localhost:8444"

# (values, expected message); each fails before anything is built.
CASES = {
    "a real service with the demo key": (
        {"QUORVIN_SERVICE_URL": "https://app.example.com"},
        "QUORVIN_UPDATER_PUBKEY is required when QUORVIN_SERVICE_URL or QUORVIN_UPDATE_URL is not the demo's"),
    "a real update server with the demo key": (
        {"QUORVIN_UPDATE_URL": "https://updates.example.com"},
        "QUORVIN_UPDATER_PUBKEY is required when QUORVIN_SERVICE_URL or QUORVIN_UPDATE_URL is not the demo's"),
    "a plain http update address": (
        {"QUORVIN_UPDATE_URL": "http://updates.example.com", "QUORVIN_UPDATER_PUBKEY": "AAAA"},
        "QUORVIN_UPDATE_URL must be an https URL, got 'http://updates.example.com'"),
    "a version that is not a semantic version": (
        {"QUORVIN_VERSION": "0.1"},
        "QUORVIN_VERSION must be a semantic version such as 0.1.12, got '0.1'"),
    # A staging server's private CA is for test builds; a release build
    # trusts the system store alone.
    "a private CA for updates in a release build": (
        {"BUILD_TESTING": "OFF", "QUORVIN_UPDATE_TEST_CA": BUILD_DIR / "demo-secrets/ca.pem"},
        "QUORVIN_UPDATE_TEST_CA is for test builds: a release build (BUILD_TESTING=OFF) trusts the system store alone"),
    "a private CA that is no certificate": (
        {"QUORVIN_UPDATE_TEST_CA": SOURCE_DIR / "README.md"},
        f"QUORVIN_UPDATE_TEST_CA must be a PEM file of CA certificates: '{SOURCE_DIR / 'README.md'}'"),
}


@pytest.mark.parametrize("name", CASES)
def test_configure_refuses_values_that_cannot_work(tmp_path, name):
    values, message = CASES[name]
    args = ["cmake", "-S", SOURCE_DIR, "-B", tmp_path / "build", "-G", "Ninja"]
    args += [f"-D{key}={value}" for key, value in values.items()]
    result = run(args)
    assert result.returncode != 0
    # CMake wraps long messages; compare with the line breaks folded.
    assert message in " ".join(result.stderr.split())
    assert not (tmp_path / "build" / "build.ninja").exists()


def test_the_release_guide_states_the_package_limit_the_build_sets():
    """The size limit a deployer reads about is the one the build sets."""
    cmake = (SOURCE_DIR / "src/net/CMakeLists.txt").read_text()
    default = re.search(r'set\(QUORVIN_UPDATE_MAX_PACKAGE_BYTES "(\d+)" CACHE', cmake).group(1)
    guide = " ".join((SOURCE_DIR / "docs/releasing.md").read_text().split())
    assert f"`QUORVIN_UPDATE_MAX_PACKAGE_BYTES`, {default} bytes ({int(default) >> 30} GiB) by default" in guide
