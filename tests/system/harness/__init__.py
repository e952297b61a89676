"""What the system tests stand on: a sandbox, the programs, and their counterparts."""
