import { STEPS, type Step } from '../state/wizard';
import { APP, STEP_TEXT } from '../text';
import { Check } from './icons';

export function StepRail({ step }: { step: Step }) {
  const current = STEPS.indexOf(step);
  return (
    <ol class="step-rail" aria-label={APP.railLabel}>
      {STEPS.map((id, index) => {
        const state = index < current ? 'done' : index === current ? 'current' : 'later';
        return (
          <li key={id} class={`step step-${state}`} aria-current={state === 'current' ? 'step' : undefined}>
            <span class="step-node" aria-hidden="true">
              {state === 'done' ? <Check size={15} strokeWidth={3} /> : index + 1}
            </span>
            <span class="step-lines">
              <span class="step-label">{STEP_TEXT[id].label}</span>
              <span class="step-detail">{STEP_TEXT[id].detail}</span>
            </span>
          </li>
        );
      })}
    </ol>
  );
}
