import pytest

from harness import DemoService, Quorvin, UserHome


@pytest.fixture
def home():
    home = UserHome()
    yield home
    home.cleanup()


@pytest.fixture
def service_factory():
    services = []

    def start(root_page=None):
        service = DemoService(root_page)
        services.append(service)
        return service

    yield start
    for service in services:
        service.stop()


@pytest.fixture
def app_factory(home):
    apps = []

    def start(args=(), **options):
        app = Quorvin(home, args, **options)
        apps.append(app)
        return app

    yield start
    for app in apps:
        app.kill()


@pytest.fixture
def started_apps():
    """Applications a test started by other means (a desktop entry, a
    relaunch); each is killed when the test ends."""
    apps = []
    yield apps
    for app in apps:
        app.kill()
