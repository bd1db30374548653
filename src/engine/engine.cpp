// Frame engine.
