"""velmor: write the backend of a velmor desktop app in Python.

    import asyncio, velmor

    async def main():
        app = velmor.App("page/index.html", title="Hello")
        app.handle("greet", lambda params, info: f"Hello, {params['name']}!")
        async with app:
            await app.wait_closed()

    asyncio.run(main())
"""

from ._wire import EVENTS, escape
from .app import App, CallError, CallInfo, NavigationInfo, PopupQuestion, VelmorError, VelmorTimeout

__all__ = ["App", "CallError", "CallInfo", "EVENTS", "NavigationInfo", "PopupQuestion", "VelmorError", "VelmorTimeout", "escape"]
__version__ = "0.1.0"
