"""What python-chess's chess.engine logs as errors while it reads an engine (a line it cannot parse,
a variation it cannot play): the client scripts fail the check that caused one."""

import logging


class LoggedErrors(logging.Handler):
    def __init__(self):
        super().__init__(logging.ERROR)
        self.messages = []

    def emit(self, record):
        self.messages.append(record.getMessage())
