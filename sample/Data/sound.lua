-- The sample game's sound configuration: a few channels for the interface, no sound files yet.
sound = {
	config = {
		enable = 1,
		max_channels = 8,
		rolloff_factor = 1,
		threshold = 0,
		attack = 0,
		release = 0,
		gainMakeup = 0,
		path = "Sounds",
	},
	types = {
		{ id = "UI", channels = 4, volume = 100, enable = 1, stereo = 1, pausable = 0 },
	},
}
