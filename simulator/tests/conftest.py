from qvsim.fixtures import simulator, raw_client  # noqa: F401  (fixtures)
