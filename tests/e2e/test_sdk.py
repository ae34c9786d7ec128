"""The page SDK served by the demo service, imported by a page in the real web
view: commands, events in both directions and failures as page code sees them."""
import json


def test_sdk_from_a_page(service_factory, app_factory):
    service = service_factory("sdk.html")
    app_factory()
    results = json.loads(service.wait_for_report("results"))
    assert results["inShell"] is True
    assert results["app"] == {"ok": ["Quorvin", "0.1.11", "com.oskvargroup.quorvin", "app"]}
    assert results["join"] == {"ok": "a/c/d.txt"}
    assert results["extname"] == {"ok": "gz"}
    # `emit` reaches every listener; `emitTo("main")` reaches the window
    # listener and the catch-all one; the once listener hears only the first.
    heard = results["heard"]
    assert sorted(map(json.dumps, heard)) == sorted(map(json.dumps, [
        ["listen", 1], ["once", 1], ["window", 1], ["listen", {"n": 2}], ["window", {"n": 2}]]))
    assert results["badName"] == {
        "error": "invalid args `event` for command `listen`: "
                 "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."}
    assert results["notGranted"] == {"error": "Command plugin:opener|open_path not allowed by ACL"}
