"""What the page writes just before the user quits survives the restart."""
import json


def test_local_storage_and_cookies_written_just_before_quitting_survive(service_factory, app_factory):
    service = service_factory("storage.html")
    for trial in range(4):
        app = app_factory()
        stored = json.loads(service.wait_for_report("stored"))
        if trial:
            assert stored["previous"] == written, f"trial {trial}: localStorage lost"
            assert f"page_cookie={written}" in stored["cookie"], f"trial {trial}: cookie lost"
        written = service.wait_for_report("written")
        # Quit as soon as the page says it wrote: no grace period.
        app.request_close()
        assert app.wait() == 0
        service.log_path.write_text("")
