// The reactive on/off switch of the usage signals, read by the Settings dialog.
export class UsageSwitch {
  enabled = $state(true);
}
