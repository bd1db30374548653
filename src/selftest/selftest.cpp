// Self-test.
