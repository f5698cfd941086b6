// The entry of every web view.

import "../core/theme/tokens.css";
import "../core/theme/base.css";
import { bootWindow } from "./start/boot-window";
import { installSharedClock } from "../kit/motion";

installSharedClock();
bootWindow();
