namespace quorvin {}
