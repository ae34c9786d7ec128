"""An answer the JSON writer cannot write (a home folder whose name is not
valid UTF-8) reaches the page as a rejection with the writer's message,
over either transport, and the application goes on answering."""
import json
import os

import pytest

IDENTIFIER = "com.oskvargroup.quorvin"


@pytest.mark.parametrize("page", ["odd-home.html", "odd-home-posted.html"])
def test_a_home_folder_name_that_is_not_utf8_is_a_rejection_not_a_crash(page, service_factory, app_factory, home):
    odd = os.fsencode(home.root) + b"/caf\xe9"
    os.mkdir(odd)
    service = service_factory(page)
    app = app_factory(env={"HOME": os.fsdecode(odd)})
    results = json.loads(service.wait_for_report("results"))
    # The name ends in the first byte of what would be a two-byte sequence.
    assert results["home"] == {"error": "[json.exception.type_error.316] incomplete UTF-8 string; last byte: 0xE9"}
    assert results["cache"] == {"ok": f"{home.env['XDG_CACHE_HOME']}/{IDENTIFIER}"}
    app.request_close()
    assert app.wait() == 0, app.stderr
